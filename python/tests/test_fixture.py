"""The q7700_sim and q7700_mm fixtures: racks from text or file, addresses of their own, clean stops."""
import textwrap
import time
from pathlib import Path

import pytest

import q7700
from q7700.testing import ConsoleError, SimulatedRack, SimulatorError
from q7700.testing.addresses import ports_free

RACKS = Path(__file__).parent / "racks"
ONE_RELAY = """
[[mm]]
address = "10.10.10.3"
interlocks = 0x03

[[mm.module]]
port = 5
model = 7785
"""


def is_running(pid: int) -> bool:
    try:
        state = Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0]
    except FileNotFoundError:
        return False
    return state != "Z"


@pytest.mark.q7700_rack(ONE_RELAY)
def test_a_rack_given_as_text_is_served_on_loopback(q7700_sim, q7700_mm):
    assert q7700_sim.address.startswith("127.")  # the rack's own address is replaced
    assert q7700_mm.product_ids[5] == 7785 and q7700_mm.iom_count == 1
    assert q7700_mm.interlocks() == 0x03


@pytest.mark.parametrize("q7700_rack", [RACKS / "two_mms.toml", str(RACKS / "two_mms.toml")], ids=["Path", "str"])
def test_a_rack_file_with_two_mms_gets_two_addresses(q7700_sim):
    first, second = q7700_sim.addresses
    assert first != second
    with q7700.Driver(2) as driver:
        mms = [driver.open_mm(a) for a in (first, second)]
        assert [mm.register()[:3] for mm in mms] == [[0, 0, 7785], [7727, 0, 0]]


def test_each_simulator_has_an_address_of_its_own_until_stopped(q7700_sim):
    with SimulatedRack(ONE_RELAY) as other:
        assert other.address != q7700_sim.address
        assert not ports_free(other.address)
        pid = other.pid
    assert not is_running(pid)
    assert ports_free(other.address)


def test_the_console_changes_the_rack_and_refuses_bad_commands(q7700_sim, q7700_mm):
    q7700_sim.console.swap(3, 7727)
    assert q7700_mm.register()[3] == 7727
    assert "7727" in q7700_sim.console.show()
    with pytest.raises(ConsoleError, match="unplug 14"):
        q7700_sim.console.unplug(14)
    q7700_sim.console.fault("delay", 10)
    assert "delay 10" in q7700_sim.console.fault()


def test_a_rack_the_simulator_refuses_is_reported_with_its_line(tmp_path):
    # The rack keeps its lines when its addresses are moved, so the line named is the one given.
    with pytest.raises(SimulatorError, match=r"exit code 2: .*rack\.toml:3: unknown key 'firmwre'"):
        SimulatedRack('[[mm]]\naddress = "127.0.0.2"\nfirmwre = "1.05"\n', workdir=tmp_path)


def test_no_simulator_is_left_after_a_failing_test(pytester):
    pid_file = pytester.path / "pid"
    pytester.makepyfile(test_inner=f"""
        def test_fails(q7700_mm, q7700_sim):
            open({str(pid_file)!r}, "w").write(str(q7700_sim.pid))
            assert q7700_mm.product_ids[7] == 7785
            assert False, "this test fails on purpose"
    """)
    result = pytester.runpytest_subprocess("-p", "q7700.testing", "-p", "no:cacheprovider")
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["*this test fails on purpose*"])
    assert not is_running(int(pid_file.read_text()))


def test_a_killed_test_run_takes_its_simulator_along(pytester):
    # pytest itself killed: the simulator is told by its parent's death, not by a teardown.
    pid_file = pytester.path / "pid"
    pytester.makepyfile(test_inner=textwrap.dedent(f"""
        import os, signal
        def test_killed(q7700_sim):
            open({str(pid_file)!r}, "w").write(str(q7700_sim.pid))
            os.kill(os.getpid(), signal.SIGKILL)
    """))
    pytester.runpytest_subprocess("-p", "q7700.testing", "-p", "no:cacheprovider")
    pid = int(pid_file.read_text())
    deadline = time.monotonic() + 10
    while is_running(pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    assert not is_running(pid)
