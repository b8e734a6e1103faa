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


INLINE_RACK = """
# Inline tables, as the simulator also takes them.
mm = [{ address = "127.0.0.2", module = [{ port = 4, model = 7785 }] },
      { address = '10.10.10.9', interlocks = 0x05 }]
"""


@pytest.mark.q7700_rack(INLINE_RACK)
def test_a_rack_of_inline_tables_is_served(q7700_sim):
    assert len(q7700_sim.addresses) == 2
    text = q7700_sim.rack_file.read_text()
    assert text.splitlines()[1] == "# Inline tables, as the simulator also takes them."  # the rest kept
    with q7700.Driver(2) as driver:
        first, second = (driver.open_mm(a) for a in q7700_sim.addresses)
        assert first.register()[4] == 7785
        second.register()
        assert second.interlocks() == 0x05


@pytest.mark.parametrize("how", ["option", "environment"])
def test_the_address_block_is_chosen_by_option_or_environment(pytester, monkeypatch, how):
    pytester.makepyfile(test_inner="""
        import ipaddress
        def test_block(q7700_sim):
            assert ipaddress.IPv4Address(q7700_sim.address) in ipaddress.IPv4Network("127.77.3.0/24")
    """)
    args = ["-p", "q7700.testing", "-p", "no:cacheprovider"]
    if how == "option":
        args.append("--q7700-addresses=127.77.3.0/24")
    else:
        monkeypatch.setenv("Q7700_TEST_ADDRESSES", "127.77.3.0/24")
    pytester.runpytest_subprocess(*args).assert_outcomes(passed=1)


def test_a_full_block_falls_back_to_a_free_one(monkeypatch):
    from q7700.testing import addresses
    monkeypatch.setattr(addresses, "_block", addresses.parse_block("127.88.1.0/30"))  # two hosts
    monkeypatch.setattr(addresses, "_next", 0)
    with SimulatedRack(ONE_RELAY) as a, SimulatedRack(ONE_RELAY) as b, SimulatedRack(ONE_RELAY) as c:
        assert {a.address, b.address} == {"127.88.1.1", "127.88.1.2"}
        assert c.address.startswith("127.255.")  # the block is full


def test_a_bad_address_block_is_a_usage_error(pytester):
    pytester.makepyfile(test_inner="def test_nothing(): pass")
    result = pytester.runpytest_subprocess("-p", "q7700.testing", "-p", "no:cacheprovider",
                                           "--q7700-addresses=127.300.0.0/16")
    assert result.ret == pytest.ExitCode.USAGE_ERROR
    result.stderr.fnmatch_lines(["*address block '127.300.0.0/16'*"])


def test_without_a_simulator_the_fixture_skips_and_says_why(pytester, monkeypatch):
    pytester.makepyfile(test_inner="def test_needs_it(q7700_sim): pass")
    monkeypatch.setenv("Q7700_SIM", "")
    monkeypatch.setenv("PATH", "/nonexistent")
    # The tree's build, hidden.
    pytester.makeconftest(f"from pathlib import Path\nfrom q7700 import _locate\n"
                          f"_locate._BUILD_DIR = Path({str(pytester.path)!r})\n")
    result = pytester.runpytest_subprocess("-p", "q7700.testing", "-p", "no:cacheprovider", "-rs")
    result.assert_outcomes(skipped=1)
    result.stdout.fnmatch_lines(["*no q7700-sim found: set Q7700_SIM*"])
