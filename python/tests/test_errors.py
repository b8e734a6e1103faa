"""Failures arrive as the Q77Error subclass of their kind, with the library's code and words."""
import ctypes
import math
import pickle

import pytest

import q7700
from q7700 import capi


def wrong_model_in_the_library(mm):
    # Past the Python-side model check: the library itself records the wrong model.
    with mm.transaction() as t:
        t.append("Q77_Sched7741_GetAins", 3, t.buffer(ctypes.c_double, 16), 1)


CASES = [
    ("model checked in Python", lambda mm, sim: q7700.Relay7785(mm, 3), 0x703, q7700.WrongModuleError,
     "port 3 holds another model"),
    ("empty port 9: one reading", lambda mm, sim: q7700.Relay7785(mm, 9), 0x609, q7700.ModuleMissingError,
     "port 9 holds no IOM of a known model"),
    ("model checked in the library", lambda mm, sim: wrong_model_in_the_library(mm), 0x703, q7700.WrongModuleError,
     None),
    ("silent MM", lambda mm, sim: (sim.console.offline(True), mm.nop()), 0xA00, q7700.Q77TimeoutError, None),
    ("module flag", lambda mm, sim: (sim.console.flags(2, 0x01), mm.nop(2)), 0xC02, q7700.ModuleFlagError, None),
    ("reset flag", lambda mm, sim: (sim.console.flags(2, 0x80), mm.nop(2)), 0x902, q7700.ResetFlagError, None),
    ("comm flag", lambda mm, sim: (sim.console.flags(2, 0x40), mm.nop(2)), 0x802, q7700.CommFlagError, None),
    ("silent COM port", lambda mm, sim: (sim.console.offline(True), mm.com(2).open()), 0xA00, q7700.Q77TimeoutError,
     None),
]


@pytest.mark.parametrize("name, fail, code, cls, words", CASES, ids=[c[0] for c in CASES])
def test_a_failure_raises_its_class_code_and_words(q7700_mm, q7700_sim, name, fail, code, cls, words):
    q7700_mm.timeout = 0.2  # the silent cases wait this per try
    with pytest.raises(cls) as caught:
        fail(q7700_mm, q7700_sim)
    error = caught.value
    assert isinstance(error, q7700.Q77Error)
    assert error.code == code
    library_text = capi.Q77_StatusText(code).decode()
    assert library_text.startswith(error.text)  # the library's words, first reading only
    if words:
        assert error.text == words
    assert str(error).endswith(f"{error.text} (0x{code:03X})")
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.code, copy.text) == (cls, code, error.text)


def test_a_time_out_is_a_builtin_timeout_error(q7700_mm, q7700_sim):
    q7700_mm.timeout = 0.1
    q7700_sim.console.offline(True)
    with pytest.raises(TimeoutError):
        q7700_mm.interlocks()


BAD_ARGUMENTS = [
    ("port 16", lambda mm: mm.nop(16), 0xD02),
    ("module at port 16", lambda mm: q7700.Relay7785(mm, 16), 0xD02),
    ("negative port", lambda mm: mm.firmware_version(-1), 0xD02),
    ("relay channel 8", lambda mm: q7700.Relay7785(mm, 7).set_output(8, True), 0xD04),
    ("relay bits too wide", lambda mm: q7700.Relay7785(mm, 7).set_outputs(0x100), 0xD03),
    ("7741 output NaN", lambda mm: q7700.Analog7741(mm, 0).set_output(0, math.nan), 0xD03),
    ("7741 input type 13", lambda mm: q7700.Analog7741(mm, 0).set_input_types([13] * 16), 0xD03),
    ("7741 input 16", lambda mm: q7700.Analog7741(mm, 0).input(16), 0xD04),
    ("7746 span NaN", lambda mm: q7700.Strain7746(mm, 4, restore=False).register_span(0, math.nan), 0xD03),
    ("7746 calibration NaN", lambda mm: q7700.Strain7746(mm, 4, restore=False).set_calibration(0, math.nan, 1, 0),
     0xD03),
    ("7762 channel 4", lambda mm: q7700.Counter7762(mm, 5).set_mode(4, 0), 0xD04),
    ("COM port 5", lambda mm: mm.com(5), 0xD02),
    ("time-out NaN", lambda mm: setattr(mm, "timeout", math.nan), 0xD03),
]


@pytest.mark.parametrize("name, call, code", BAD_ARGUMENTS, ids=[c[0] for c in BAD_ARGUMENTS])
def test_a_bad_argument_is_a_value_error_before_anything_is_sent(q7700_mm, name, call, code):
    before = q7700_mm.statistics().sent
    with pytest.raises(ValueError) as caught:
        call(q7700_mm)
    assert isinstance(caught.value, q7700.ArgumentError)
    assert caught.value.code == code
    assert q7700_mm.statistics().sent == before


def test_the_open_calls_name_their_result_in_the_library_words(q7700_sim):
    with q7700.Driver() as driver:
        with pytest.raises(q7700.OpenError) as caught:
            q7700.Driver()
        assert (caught.value.code, caught.value.result) == (None, q7700.Q77_ERR_OPEN_ALREADY)
        assert caught.value.text == capi.Q77_DriverOpenText(q7700.Q77_ERR_OPEN_ALREADY).decode()
        with pytest.raises(q7700.OpenError, match="not an IPv4 address") as caught:
            driver.open_mm("300.1.2.3")
        assert caught.value.result == q7700.Q77_ERR_BOARD_ADDRESS
        assert caught.value.text == capi.Q77_BoardOpenText(q7700.Q77_ERR_BOARD_ADDRESS).decode()
        driver.open_mm(q7700_sim.address)
        with pytest.raises(q7700.OpenError) as caught:
            driver.open_mm(q7700_sim.address)
        assert caught.value.text == capi.Q77_BoardOpenText(q7700.Q77_ERR_BOARD_HBD).decode()


def test_a_failed_network_reset_is_offline(q7700_sim):
    q7700_sim.console.offline(True)
    with q7700.Driver() as driver:
        mm = driver.open_mm(q7700_sim.address)
        with pytest.raises(ConnectionError, match="network reset failed"):
            mm.reset_network()


def test_the_package_keeps_no_words_of_its_own():
    # Every text of a code comes from the library: no table of texts in the package.
    import q7700.driver
    import q7700.errors
    assert not [name for name in vars(q7700.driver) if name.endswith("_TEXTS")]
    assert not [name for name in vars(q7700.errors) if name.endswith("_TEXTS")]


def test_the_status_helpers_are_the_header_macros():
    assert (q7700.status_class(0x9FF), q7700.status_port(0x9FF)) == (0x900, 0xFF)
    assert [q7700.answered(c) for c in (0, 0x903, 0xC02, 0x802, 0xA00, 0x001)] == [
        True, True, True, False, False, False]
