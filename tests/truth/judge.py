"""Whether a sample is right: against the rack's physics, and against what the simulator
reports of the state that can change (relays, DAC codes, live counts).

The changing state is polled from the simulator's console into TruthLog. A
sample is judged against every state the simulator was in while the tool was
reading (from the last poll before the read to the first poll after it), so a
read that straddles a change is right with either side of it.
"""
from __future__ import annotations

import bisect
import re
import threading
import time

import truth_rack as rack
from readers import Sample

# The 7741's output 0: the DAC's code per volt, and the zero offset its factory EEPROM holds.
DAC_COUNTS_PER_VOLT, DAC0_OFFSET = 3276.8, 3
COUNTER_RATE = 1000.0  # counts per second of the 1 kHz signal


def aout_volts(code: int) -> float:
    return (code - DAC0_OFFSET) / DAC_COUNTS_PER_VOLT


class TruthLog:
    """Polls the simulator's state that changes while the tools read."""

    def __init__(self, console):
        self.console = console
        self.times: list[float] = []
        self.states: list[dict] = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name="truth", daemon=True)
        self.errors: list[str] = []

    def start(self) -> "TruthLog":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stop.set()
        self._thread.join(timeout=30)

    def poll(self) -> dict:
        c = self.console
        asked = time.time()
        state = {
            "asked": asked,
            "relays": int(re.search(r"outputs ([0-9A-Fa-f]{2})", c.outputs(rack.RELAY_PORT)).group(1), 16),
            "aout_code": int(c.get(rack.ANALOG_PORT, "aout0").rsplit("=", 1)[1]),
            "count": int(c.get(rack.COUNTER_PORT, f"ch{rack.COUNTER_CHANNEL}_count").rsplit("=", 1)[1]),
        }
        with self._lock:
            self.times.append(time.time())
            self.states.append(state)
        return state

    def _run(self) -> None:
        while not self._stop.is_set():
            try:
                self.poll()
            except Exception as e:  # the console must answer: a dead simulator fails the test
                self.errors.append(f"truth poll: {type(e).__name__}: {e}")
                return
            self._stop.wait(0.1)

    def around(self, started: float, ended: float) -> list[dict]:
        """The states from the last poll before started to the first poll after ended."""
        with self._lock:
            lo = max(0, bisect.bisect_left(self.times, started) - 1)
            hi = min(len(self.times), bisect.bisect_right(self.times, ended) + 1)
            return self.states[lo:hi]

    def latest(self) -> dict:
        with self._lock:
            return self.states[-1]


def truth_text(channel: str, tool: str, states: list[dict]) -> str:
    """The truth of a channel as the table shows it."""
    if channel in rack.FIXED_TRUTH:
        value, tolerance = rack.FIXED_TRUTH[channel]
        return f"{value:g} ± {tolerance:g}"
    if channel == "aout0":
        return " / ".join(sorted({f"{aout_volts(s['aout_code']):.4f}" for s in states})) + f" ± {rack.AOUT_TOLERANCE:g}"
    if channel == "relays":
        return " / ".join(sorted({f"0x{s['relays']:02X}" for s in states}))
    if channel == "din":
        return f"0x{rack.DIGITAL_INPUTS:04X}"
    if channel == "cell":
        if tool == "bridge":
            return f"{rack.CELL_LOAD_KG:g} kg ± {rack.CELL_KG_TOLERANCE:g}"
        return f"{rack.CELL_FRACTION:.6f} ± {rack.CELL_FRACTION_TOLERANCE:g}"
    if channel == "counter":
        counts = [s["count"] for s in states]
        return f"{min(counts)}..{max(counts)} (live)" if counts else "?"
    return "?"


def is_right(sample: Sample, states: list[dict]) -> bool:
    """Whether a good sample's value is the truth (flagged samples are never right)."""
    v = sample.value
    if not sample.good or v is None:
        return False
    c = sample.channel
    if c in rack.FIXED_TRUTH:
        truth, tolerance = rack.FIXED_TRUTH[c]
        return abs(v - truth) <= tolerance
    if c == "din":
        return int(v) == rack.DIGITAL_INPUTS
    if c == "cell":
        if sample.tool == "bridge":
            return abs(v - rack.CELL_LOAD_KG) <= rack.CELL_KG_TOLERANCE
        return abs(v - rack.CELL_FRACTION) <= rack.CELL_FRACTION_TOLERANCE
    if not states:
        return False
    if c == "aout0":
        return any(abs(v - aout_volts(s["aout_code"])) <= rack.AOUT_TOLERANCE for s in states)
    if c == "relays":
        return any(int(v) == s["relays"] for s in states)
    if c == "counter":
        # Latched while the tool read: no more than the live count of a poll asked
        # before the read ended plus what the signal added since, and no less than
        # the smallest live count around the read minus a few seconds of the signal
        # (a count a reset restarted is small on both sides). Every such poll gives a
        # ceiling, not only the last: a poll asked before a power cycle may be
        # answered after it, so the last one can show the restarted count while the
        # module latched its count before the cycle.
        asked = [s for s in states if s["asked"] <= sample.ended] or states[:1]
        ceiling = max(s["count"] + COUNTER_RATE * max(0.0, sample.ended - s["asked"]) for s in asked) + 50
        floor = min(s["count"] for s in states) - 3 * COUNTER_RATE
        return 0 <= v <= ceiling and v >= floor
    return False


def verdict(sample: Sample, log: TruthLog) -> str:
    """"right", "wrong" (a wrong value with a good status) or "flagged"."""
    if not sample.good or sample.value is None:
        return "flagged"
    return "right" if is_right(sample, log.around(sample.started, sample.ended)) else "wrong"
