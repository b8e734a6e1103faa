"""The 7741's thermocouples by the exact cold-junction method, and readings that could be wrong flagged.

The default rack's 7741 carries K at 500 °C, J at 150 °C and T at -40 °C on
inputs 0..2 with the board at 25 °C; the simulator's noise is on, so the
tolerance is 0.5 °C.
"""
import os
import subprocess
import sys
import textwrap

import pytest

import q7700

TC = q7700.InputType
TYPES = [TC.TC_K, TC.TC_J, TC.TC_T] + [TC.RANGE_10V] * 13
TRUTH = [500.0, 150.0, -40.0]


def analog(mm, **kwargs):
    a = q7700.Analog7741(mm, 0, **kwargs)
    a.set_input_types(TYPES)
    return a


def test_the_exact_method_is_the_default_and_reads_the_truth(q7700_mm):
    a = analog(q7700_mm)
    assert a.cold_junction == "exact"
    assert a.inputs()[:3] == pytest.approx(TRUTH, abs=0.5)


def test_the_additive_method_is_a_documented_switch(q7700_mm):
    exact = analog(q7700_mm).inputs()[:3]
    additive = analog(q7700_mm, cold_junction="additive").inputs()[:3]
    # The library's own method is some degrees off where the emf bends (T at -40 °C most).
    assert abs(additive[2] - TRUTH[2]) > 2.0
    assert abs(exact[2] - TRUTH[2]) < 0.5
    with pytest.raises(ValueError):
        q7700.Analog7741(q7700_mm, 0, cold_junction="guess")


def test_a_registration_does_not_bring_the_additive_method_back(q7700_mm):
    a = analog(q7700_mm)
    q7700_mm.register()  # puts the library's default back; each read sets the object's method again
    a.set_input_types(TYPES)
    assert a.inputs()[2] == pytest.approx(TRUTH[2], abs=0.5)


OTHER_PROGRAM = """
import q7700, sys
with q7700.Driver() as driver, driver.open_mm(sys.argv[1]) as mm:
    mm.attach()
    q7700.Analog7741(mm, 0).set_input_types([q7700.InputType.RANGE_10V] * 16)
"""


def test_types_changed_by_another_program_raise_instead_of_reading_wrong(q7700_mm, q7700_sim):
    a = analog(q7700_mm)
    assert a.inputs()[0] == pytest.approx(500.0, abs=0.5)
    env = dict(os.environ)
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(OTHER_PROGRAM), q7700_sim.address], env=env,
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    for _ in range(2):  # and it stays flagged: no later read passes for a good one
        with pytest.raises(q7700.StaleValueError, match="no longer match"):
            a.inputs()
    a.set_input_types(TYPES)  # put back: right values again
    assert a.inputs()[:3] == pytest.approx(TRUTH, abs=0.5)


def test_a_reset_module_raises_its_reset_flag(q7700_mm, q7700_sim):
    a = analog(q7700_mm)
    q7700_sim.console.flags(0, 0x80)
    with pytest.raises(q7700.ResetFlagError) as caught:
        a.inputs()
    assert (caught.value.code, caught.value.port) == (0x900, 0)
    assert not a.calibrated  # the module may hold another calibration now: read again with the next input read
    a.clear_status(0x80)
    a.set_input_types(TYPES)
    assert a.inputs()[0] == pytest.approx(500.0, abs=0.5)
    assert a.calibrated


@pytest.mark.q7700_attach
def test_the_attach_marker_binds_the_same_map(q7700_mm):
    assert q7700_mm.product_ids[:8] == [7741, 7723, 7727, 7729, 7746, 7762, 7768, 7785]
    assert q7700_mm.attach() == q7700_mm.register()


def read_all(mm):
    """Every channel of the truth table, in one go: K, J, T, a voltage, an output read back, a relay."""
    a = q7700.Analog7741(mm, 0)
    values = a.inputs()
    return values[:4] + [values[5], q7700.Relay7785(mm, 7).outputs()]


RIGHT = [500.0, 150.0, -40.0, 1.234567, 2.5, 0x81]


def put_back(mm):
    """What a host does once it has seen the flag: clear it and set its settings again."""
    for port in (0, 7):
        mm.clear_status(port, 0x80)
    a = q7700.Analog7741(mm, 0)
    a.set_input_types(TYPES)
    a.set_output(0, 2.5)  # input 5 is wired to output 0
    q7700.Relay7785(mm, 7).set_outputs(0x81)


def hot_swap_7741(sim):
    # Out with it, another model in, then a new 7741 with nothing wired: its thermocouple
    # inputs read the cold junction's 25 °C, its voltages 0 V.
    sim.console.swap(0, 7727)
    sim.console.swap(0, 7741)


RIGHT_AFTER = {"hot swap of the 7741": [25.0, 25.0, 25.0, 0.0, 0.0, 0x81]}


EVENTS = {
    "hot swap of the 7741": hot_swap_7741,
    "the relay module's reset": lambda sim: sim.console.flags(7, 0x80),
    "the network drops": lambda sim: sim.console.offline(True),
    "a power cycle of the MM": lambda sim: sim.console.power_cycle(100),
}


def attach_once_it_answers(mm):
    # A host's recovery: the MM answers again within a few tries (bounded).
    for _ in range(50):
        try:
            return mm.attach()
        except (q7700.Q77TimeoutError, q7700.OfflineError):
            continue
    return mm.attach()


@pytest.mark.parametrize("event", EVENTS, ids=list(EVENTS))
def test_after_each_event_no_value_passes_for_good(q7700_mm, q7700_sim, event):
    q7700_mm.timeout, q7700_mm.retries = 0.2, 0
    put_back(q7700_mm)
    assert read_all(q7700_mm) == pytest.approx(RIGHT, abs=0.5)
    EVENTS[event](q7700_sim)
    with pytest.raises(q7700.Q77Error) as caught:
        read_all(q7700_mm)
    assert type(caught.value) in (q7700.ResetFlagError, q7700.StaleValueError, q7700.Q77TimeoutError)
    q7700_sim.console.offline(False)
    attach_once_it_answers(q7700_mm)  # the map again, as after any event
    put_back(q7700_mm)
    assert read_all(q7700_mm) == pytest.approx(RIGHT_AFTER.get(event, RIGHT), abs=0.5)
