"""Failures arrive as Q77Error carrying the library's status code and Q77_StatusText's words."""
import ctypes
import pickle

import pytest

import q7700
from q7700 import capi


def wrong_model_in_the_library(mm):
    # Past the Python-side model check: the library itself records the wrong model.
    with mm.transaction() as t:
        t.append("Q77_Sched7741_GetAins", 3, t.buffer(ctypes.c_double, 16), 1)


CASES = [
    ("model checked in Python", lambda mm, sim: q7700.Relay7785(mm, 3), 0x703, "port 3 holds another model"),
    ("empty port", lambda mm, sim: q7700.Relay7785(mm, 12), 0x60C, None),
    ("model checked in the library", lambda mm, sim: wrong_model_in_the_library(mm), 0x703, None),
    ("silent MM", lambda mm, sim: (sim.console.offline(True), mm.nop()), 0xA00, None),
    ("module flag", lambda mm, sim: (sim.console.flags(2, 0x01), mm.nop(2)), 0xC02, None),
    ("silent COM port", lambda mm, sim: (sim.console.offline(True), mm.com(2).open()), 0xA00, None),
]


@pytest.mark.parametrize("name, fail, code, words", CASES, ids=[c[0] for c in CASES])
def test_a_failure_raises_its_code_and_words(q7700_mm, q7700_sim, name, fail, code, words):
    q7700_mm.timeout_ms = 200  # the silent cases wait this per try
    with pytest.raises(q7700.Q77Error) as caught:
        fail(q7700_mm, q7700_sim)
    error = caught.value
    assert error.code == code
    assert error.text == capi.Q77_StatusText(code).decode()
    if words:
        assert error.text == words
    assert str(error).endswith(f"{error.text} (0x{code:03X})")
    assert pickle.loads(pickle.dumps(error)).code == code


def test_the_open_calls_name_their_result(q7700_sim):
    with q7700.Driver() as driver:
        with pytest.raises(q7700.Q77Error, match="already open") as caught:
            q7700.Driver()
        assert (caught.value.code, caught.value.result) == (None, q7700.Q77_ERR_OPEN_ALREADY)
        with pytest.raises(q7700.Q77Error, match="not an IPv4 address") as caught:
            driver.open_mm("300.1.2.3")
        assert caught.value.result == q7700.Q77_ERR_BOARD_ADDRESS
        driver.open_mm(q7700_sim.address)
        with pytest.raises(q7700.Q77Error, match="not below the MM count"):
            driver.open_mm(q7700_sim.address)


def test_a_failed_network_reset_raises(q7700_sim):
    q7700_sim.console.offline(True)
    with q7700.Driver() as driver:
        mm = driver.open_mm(q7700_sim.address)
        with pytest.raises(q7700.Q77Error, match="network reset failed"):
            mm.reset_network()
