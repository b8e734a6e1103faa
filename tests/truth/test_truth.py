"""Every tool against the simulated physics, before and after the events a plant sees.

q77 (text and JSON), a Python host and q77-bridge (through a broker started
here) read the same channels of the default rack, noise off, each in a loop
of its own. First each must agree with the physics; then, while they keep
reading, another program changes the 7741's input types, the MM is power
cycled, a module is hot-swapped and the network drops for a few seconds.
After each event no tool may show a wrong value with a good status, and each
must show right values again within a bounded time. The table of what every
tool showed is printed whatever the outcome.
"""
from __future__ import annotations

import contextlib
import os
import shutil
import subprocess
import time

import pytest

import judge
import readers
import truth_rack as rack
from q7700.testing.simulator import SimulatedRack

Q77 = os.environ.get("Q7700_Q77", "")
BRIDGE = os.environ.get("Q7700_BRIDGE", "")
MOSQUITTO = os.environ.get("Q7700_MOSQUITTO") or shutil.which("mosquitto") or "/usr/sbin/mosquitto"
MOSQUITTO_SUB = shutil.which("mosquitto_sub") or "/usr/bin/mosquitto_sub"

SETTLE_S = 45.0  # until every tool first reads every channel right
RECOVERY_S = 30.0  # after an event, until every tool reads every channel right again
POWER_OFF_MS = 2000
NETWORK_DOWN_S = 3.0
TYPES_HELD_S = 4.0  # how long the other program's input types stand before q77 reads the 7741 again  # how long the network is down: the event itself, not a wait for an order

TOOLS = ("q77 text", "q77 json", "python", "bridge")

# Tools known not to pass yet, with the fault: their failures make the test an
# expected failure instead of a red one. Remove an entry once the tool passes
# (the test says so when it does).
EXPECTED_TO_FAIL: dict[str, str] = {
}


def wait_until(condition, timeout: float, what: str, interval: float = 0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(interval)
    raise AssertionError(f"not within {timeout:g} s: {what}")


def free_tcp_port() -> int:
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def process(command, **kwargs):
    p = subprocess.Popen(command, **kwargs)
    try:
        yield p
    finally:
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


@contextlib.contextmanager
def broker(workdir):
    port = free_tcp_port()
    user = "root" if os.getuid() == 0 else os.environ.get("USER", "nobody")
    config = workdir / "mosquitto.conf"
    config.write_text(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\nuser {user}\n")
    log = open(workdir / "mosquitto.log", "w")
    with process([MOSQUITTO, "-c", str(config)], stdout=log, stderr=subprocess.STDOUT) as p:
        import socket

        def accepts():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_until(lambda: accepts() or p.poll() is not None, 10, "the broker accepting")
        assert p.poll() is None, (workdir / "mosquitto.log").read_text()
        yield port


class Run:
    """The rack, the tools reading it, and the record of what happened."""

    def __init__(self, sim, log, tools):
        self.sim = sim
        self.log = log
        self.tools = tools
        self.events: list[tuple[str, float, float]] = []

    def q77(self, *args):
        return subprocess.run([Q77, "--timeout", "200", *args], capture_output=True, text=True, timeout=30)

    def samples(self, tool):
        return self.tools[tool].snapshot()

    def right_since(self, tool: str, since: float) -> dict[str, readers.Sample]:
        """Per channel, the tool's latest sample read after since, when it is good and right.
        The bridge publishes a value only when it changes: a channel it has not
        published since is shown by its last message, judged against the truth now."""
        latest: dict[str, readers.Sample] = {}
        before: dict[str, readers.Sample] = {}
        for s in self.samples(tool):
            (latest if s.started >= since else before)[s.channel] = s
        right = {}
        truth_now = self.log.latest()
        for channel in rack.CHANNELS:
            s = latest.get(channel)
            if s is not None:
                if judge.verdict(s, self.log) == "right":
                    right[channel] = s
            elif tool == "bridge" and channel in before and channel != "counter" and truth_now["asked"] > since:
                b = before[channel]
                if b.good and judge.is_right(b, [truth_now]):
                    right[channel] = b
        return right

    def recovered(self, since: float) -> dict[str, float]:
        """Tool -> seconds after since when its last channel read right again, for tools all right now."""
        done = {}
        for tool in self.tools:
            right = self.right_since(tool, since)
            if len(right) == len(rack.CHANNELS):
                done[tool] = max(max(s.ended for s in right.values() if s.started >= since) - since
                                 if any(s.started >= since for s in right.values()) else 0.0, 0.0)
        return done


@pytest.fixture
def run(tmp_path):
    assert Q77 and BRIDGE, "Q7700_Q77 and Q7700_BRIDGE name the programs (ctest sets them)"
    with contextlib.ExitStack() as stack:
        sim = stack.enter_context(SimulatedRack(rack.quiet_rack(), workdir=tmp_path))
        address = sim.address
        sim.console.set_inputs(rack.DIGITAL_PORT, rack.DIGITAL_INPUTS & 0xFF, rack.DIGITAL_INPUTS >> 8)
        port = stack.enter_context(broker(tmp_path))
        sub = stack.enter_context(process([MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(port), "-v", "-q", "1",
                                           "-t", "q7700/truth/#"], stdout=subprocess.PIPE, text=True, bufsize=1))
        (tmp_path / "bridge.toml").write_text(readers.bridge_config(address, port))
        bridge_log = open(tmp_path / "bridge.log", "w")
        stack.enter_context(process([BRIDGE, "--config", str(tmp_path / "bridge.toml")],
                                    stdout=bridge_log, stderr=subprocess.STDOUT))
        log = judge.TruthLog(sim.console)
        log.poll()
        log.start()
        stack.callback(log.stop)
        tools = {
            "q77 text": readers.Q77Reader(Q77, address, as_json=False),
            "q77 json": readers.Q77Reader(Q77, address, as_json=True),
            "python": readers.PythonReader(address),
            "bridge": readers.BridgeReader(sub, address),
        }
        for reader in tools.values():
            reader.start()
            stack.callback(reader.stop)
        r = Run(sim, log, tools)
        r.tmp = tmp_path
        yield r
        for reader in tools.values():
            assert not reader.errors, reader.errors
        assert not log.errors, log.errors


def table(run: Run) -> str:
    """Every tool's latest reading of each channel (the bridge's: its last message, retained)."""
    lines = [f"{'tool':<9} {'channel':<8} {'truth':<28} reading"]
    for tool in TOOLS:
        latest = {}
        for s in run.samples(tool):
            latest[s.channel] = s
        for channel in rack.CHANNELS:
            s = latest.get(channel)
            states = run.log.around(s.started, s.ended) if s else []
            truth = judge.truth_text(channel, tool, states)
            if s is None:
                reading = "(none)"
            else:
                shown = f"0x{int(s.value):X}" if channel in ("din", "relays") and s.value is not None else f"{s.value}"
                reading = f"{shown} [{judge.verdict(s, run.log)}]" + (f" {s.text}" if s.text else "")
            lines.append(f"{tool:<9} {channel:<8} {truth:<28} {reading}")
    return "\n".join(lines)


def events(run: Run):
    """The events, in order: each does its thing and returns when it is over."""
    address = run.sim.address

    def change_types():
        # Another program sets every input of the 7741 to the 10 V range. The q77
        # readers leave the 7741 alone meanwhile: their own runs set the types.
        for tool in ("q77 text", "q77 json"):
            run.tools[tool].hold_analog_until = time.time() + TYPES_HELD_S
        result = run.q77("ain", address, str(rack.ANALOG_PORT), "-t", "10v")
        assert result.returncode == 0, result.stderr

    def power_cycle():
        run.sim.console.run(f"power-cycle {POWER_OFF_MS}")
        time.sleep(POWER_OFF_MS / 1000)  # the simulator's MM is off this long

    def hot_swap():
        run.sim.console.swap(rack.RELAY_PORT, 7785)

    def network_drop():
        run.sim.console.offline(True)
        try:
            time.sleep(NETWORK_DOWN_S)
        finally:
            run.sim.console.offline(False)

    return [("types changed", change_types), ("power cycle", power_cycle), ("hot swap", hot_swap),
            ("network drop", network_drop)]


def test_every_tool_reads_the_physics_and_never_a_wrong_value_as_good(run, capsys):
    started = time.time()
    failures = []
    report = []
    # The outputs are set by another program once the tools run (a tool that
    # starts must not change them; their registering would hide that otherwise).
    wait_until(lambda: all(run.samples(t) for t in TOOLS), SETTLE_S, "every tool reading")
    for args in (("relay", run.sim.address, str(rack.RELAY_PORT), "set", f"0x{rack.RELAYS_SET:02X}"),
                 ("aout", run.sim.address, str(rack.ANALOG_PORT), "set", "0", f"{rack.AOUT_SET}")):
        result = run.q77(*args)
        assert result.returncode == 0, result.stderr
    set_at = time.time()
    try:
        wait_until(lambda: len(run.recovered(set_at)) == len(TOOLS), SETTLE_S,
                   "every tool reading every channel right")
    except AssertionError as e:
        failures += [(tool, f"start: {e}") for tool in sorted(set(TOOLS) - set(run.recovered(set_at)))]
    report.append("At start (every tool's latest reading):\n" + table(run))

    rows = [f"{'event':<14} {'tool':<9} {'flagged':>7} {'wrong':>5}  recovery"]
    for name, act in events(run):
        begin = time.time()
        act()
        end = time.time()
        run.events.append((name, begin, end))
        try:
            wait_until(lambda: len(run.recovered(end)) == len(TOOLS), RECOVERY_S, f"recovery after {name}")
        except AssertionError as e:
            failures += [(tool, f"{name}: {e}") for tool in sorted(set(TOOLS) - set(run.recovered(end)))]
        recovered = run.recovered(end)
        for tool in TOOLS:
            until = end + recovered.get(tool, RECOVERY_S)
            window = [s for s in run.samples(tool) if begin <= s.started and s.ended <= until]
            flagged = sum(1 for s in window if judge.verdict(s, run.log) == "flagged")
            wrong = sum(1 for s in window if judge.verdict(s, run.log) == "wrong")
            took = f"{recovered[tool]:.2f} s" if tool in recovered else "not recovered"
            rows.append(f"{name:<14} {tool:<9} {flagged:>7} {wrong:>5}  {took}")
    report.append("After each event:\n" + "\n".join(rows))
    report.append("At the end:\n" + table(run))

    for tool in TOOLS:
        wrong = [s for s in run.samples(tool) if s.started >= started and judge.verdict(s, run.log) == "wrong"]
        if wrong:
            first = wrong[:5]
            failures.append((tool, f"{len(wrong)} wrong values with a good status, first: " +
                             "; ".join(f"{s.channel}={s.value} at +{s.started - started:.2f} s" for s in first)))
    failing = {tool for tool, _ in failures}
    with capsys.disabled():
        print("\n\n" + "\n\n".join(report) + "\n")
        for tool in sorted(set(EXPECTED_TO_FAIL) - failing):
            print(f"{tool} passes now: take it out of EXPECTED_TO_FAIL")
    text = "\n".join(f"{tool}: {what}" for tool, what in failures)
    assert failing <= set(EXPECTED_TO_FAIL), text
    if failures:
        pytest.xfail("; ".join(f"{t}: {EXPECTED_TO_FAIL[t]}" for t in sorted(failing)) + "\n" + text)


def dac_and_relays(sim) -> tuple[int, int]:
    state = judge.TruthLog(sim.console).poll()
    return state["aout_code"], state["relays"]


def q77_reads(sim) -> None:
    reader = readers.Q77Reader(Q77, sim.address, as_json=False)
    reader.read_once()
    bad = [s for s in reader.samples if not s.good]
    assert not bad, [f"{s.channel}: {s.text}" for s in bad]


def bridge_reads(sim, tmp_path) -> None:
    tmp_path.mkdir()
    with broker(tmp_path) as port:
        with process([MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(port), "-v", "-t", "q7700/truth/#"],
                     stdout=subprocess.PIPE, text=True, bufsize=1) as sub:
            (tmp_path / "bridge.toml").write_text(readers.bridge_config(sim.address, port))
            with open(tmp_path / "bridge.log", "w") as log, \
                    process([BRIDGE, "--config", str(tmp_path / "bridge.toml")], stdout=log, stderr=subprocess.STDOUT):
                reader = readers.BridgeReader(sub, sim.address).start()
                try:
                    wait_until(lambda: any(s.channel == "tc_K" and s.good for s in reader.snapshot()), SETTLE_S,
                               "the bridge publishing the 7741's input 0")
                finally:
                    sub.terminate()
                    reader.stop()


@pytest.mark.parametrize("tool", [
    pytest.param("q77", marks=pytest.mark.xfail(
        reason="every q77 run registers the IOMs, and the 7741's init routine sets its outputs back to 0 V; "
               "q77 attaches without side effects once its reading commands stop registering", strict=False)),
    pytest.param("bridge", marks=pytest.mark.xfail(
        reason="starting the bridge sets the 7741's output 0 back to 0 V (DAC code 8198 before it, 3 after) on "
               "a rack whose output another program had set", strict=False)),
])
def test_reading_leaves_the_outputs_another_program_set(tool, tmp_path):
    assert Q77 and BRIDGE, "Q7700_Q77 and Q7700_BRIDGE name the programs (ctest sets them)"
    with SimulatedRack(rack.quiet_rack(), workdir=tmp_path) as sim:
        for args in (("relay", sim.address, str(rack.RELAY_PORT), "set", f"0x{rack.RELAYS_SET:02X}"),
                     ("aout", sim.address, str(rack.ANALOG_PORT), "set", "0", f"{rack.AOUT_SET}")):
            result = subprocess.run([Q77, *args], capture_output=True, text=True, timeout=30)
            assert result.returncode == 0, result.stderr
        before = dac_and_relays(sim)
        assert abs(judge.aout_volts(before[0]) - rack.AOUT_SET) <= rack.AOUT_TOLERANCE
        assert before[1] == rack.RELAYS_SET
        if tool == "q77":
            q77_reads(sim)
        else:
            bridge_reads(sim, tmp_path / "bridge")
        assert dac_and_relays(sim) == before, "(DAC code of output 0, relays) changed by reading"
