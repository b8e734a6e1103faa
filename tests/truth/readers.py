"""The tools, each reading the truth rack's channels over and over in a thread of its own.

Every reading becomes a Sample: when the read started and ended, the value
(None when the tool gave none), and whether the tool called it good. A
reader never decides whether a value is right; truth.py does that.
"""
from __future__ import annotations

import dataclasses
import datetime
import json
import os
import re
import subprocess
import threading
import time

import truth_rack as rack

RUN_TIMEOUT = 20.0  # one tool process; a hung one counts as a failed read


@dataclasses.dataclass
class Sample:
    tool: str
    channel: str
    started: float  # time.time() of the host
    ended: float
    value: float | None
    good: bool
    text: str = ""


class Reader:
    """A tool reading in a loop until stop(); its samples in order."""

    name = "?"

    def __init__(self):
        self.samples: list[Sample] = []
        self.errors: list[str] = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, name=self.name, daemon=True)

    def start(self) -> "Reader":
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stop.set()
        self._thread.join(timeout=60)

    def snapshot(self) -> list[Sample]:
        with self._lock:
            return list(self.samples)

    def add(self, channel: str, started: float, ended: float, value, good: bool, text: str = "") -> None:
        with self._lock:
            self.samples.append(Sample(self.name, channel, started, ended, value, good, text))

    def _run(self) -> None:
        try:
            while not self._stop.is_set():
                self.read_once()
        except Exception as e:  # a reader that dies must fail the test, not hang it
            self.errors.append(f"{self.name}: {type(e).__name__}: {e}")
        finally:
            self.close()

    def read_once(self) -> None:
        raise NotImplementedError

    def close(self) -> None:
        pass


# -- q77, one process per reading ------------------------------------------------------------

_AIN_LINE = re.compile(r"^\s*(\d+)\s+(.+?)\s+(-?[0-9.]+(?:e[-+]?\d+)?)\s+(\S+)\s*$")
_AOUT_LINE = re.compile(r"output 0 (-?[0-9.]+) V\s*$")
_DIO_LINE = re.compile(r"inputs ([0-9A-Fa-f]{2}) ([0-9A-Fa-f]{2}),")
_RELAY_LINE = re.compile(r"relays ([0-9A-Fa-f]{2})\s*$")
_STRAIN_LINE = re.compile(r"^\s*0\s+(-?[0-9.]+(?:e[-+]?\d+)?)\s+offset ")
_COUNTER_LINE = re.compile(rf"channel {rack.COUNTER_CHANNEL}: counts (\d+),")


class Q77Reader(Reader):
    """q77 run once per command, as a user or a script would; text or --json."""

    def __init__(self, program: str, address: str, as_json: bool):
        self.name = "q77 json" if as_json else "q77 text"
        super().__init__()
        self.program = program
        self.address = address
        self.as_json = as_json
        # Until this time.time() the 7741 is not read: each q77 ain run puts its own
        # types in, which would undo another program's change before the other tools
        # had a chance to see it.
        self.hold_analog_until = 0.0

    def _q77(self, *args: str) -> tuple[float, float, int, str]:
        command = [self.program, "--timeout", "200", "--retries", "1"]
        if self.as_json:
            command.append("--json")
        command += list(args)
        started = time.time()
        try:
            run = subprocess.run(command, capture_output=True, text=True, timeout=RUN_TIMEOUT)
            code, out = run.returncode, run.stdout + ("\n" + run.stderr.strip() if run.stderr.strip() else "")
        except subprocess.TimeoutExpired:
            code, out = -1, "timed out"
        return started, time.time(), code, out

    def _flag_all(self, channels, started, ended, out) -> None:
        for channel in channels:
            self.add(channel, started, ended, None, False, out.strip().splitlines()[-1] if out.strip() else "")

    def read_once(self) -> None:
        a = self.address
        if time.time() >= self.hold_analog_until:
            self._ain(*self._q77("ain", a, str(rack.ANALOG_PORT), "-t", "0=K", "-t", "1=J", "-t", "2=T",
                                 "-t", "3=10v", "--exact-cj"))
        self._one("aout0", self._q77("aout", a, str(rack.ANALOG_PORT), "get", "0"), self._aout)
        self._one("din", self._q77("dio", a, str(rack.DIGITAL_PORT), "get"), self._din)
        self._one("relays", self._q77("relay", a, str(rack.RELAY_PORT), "get"), self._relays)
        self._one("cell", self._q77("strain", a, str(rack.STRAIN_PORT)), self._cell)
        self._one("counter", self._q77("counter", a, str(rack.COUNTER_PORT), "get"), self._counter)

    def _ain(self, started, ended, code, out) -> None:
        channels = ("tc_K", "tc_J", "tc_T", "volts")
        if code != 0:
            return self._flag_all(channels, started, ended, out)
        found = {}
        if self.as_json:
            for item in json.loads(out.splitlines()[0])["inputs"]:
                flagged = item.get("status", 0) not in (0, None) or item.get("value") is None
                found[item["channel"]] = (item.get("value"), not flagged, item.get("text", ""))
        else:
            for line in out.splitlines():
                m = _AIN_LINE.match(line)
                if m:
                    found[int(m.group(1))] = (float(m.group(3)), True, "")
                elif re.match(r"^\s*\d+\s", line):  # a line with more than a value: a flag and its text
                    found[int(line.split()[0])] = (None, False, line.strip())
        for i, channel in enumerate(channels):
            value, good, text = found.get(i, (None, False, "no line"))
            self.add(channel, started, ended, value, good, text)

    def _one(self, channel, result, parse) -> None:
        started, ended, code, out = result
        if code != 0:
            return self._flag_all([channel], started, ended, out)
        try:
            value, good, text = parse(out)
        except (ValueError, KeyError, IndexError, TypeError) as e:
            value, good, text = None, False, f"unreadable: {e}: {out.strip()}"
        self.add(channel, started, ended, value, good, text)

    def _json(self, out: str) -> dict:
        return json.loads(out.splitlines()[0])

    def _status_of(self, obj: dict) -> tuple[bool, str]:
        status = obj.get("status", 0)
        return status in (0, None), obj.get("text", "")

    def _aout(self, out):
        if self.as_json:
            obj = self._json(out)
            good, text = self._status_of(obj)
            return obj["volts"], good and obj["volts"] is not None, text
        m = _AOUT_LINE.search(out.strip().splitlines()[0])
        return (float(m.group(1)), True, "") if m else (None, False, out.strip())

    def _din(self, out):
        if self.as_json:
            obj = self._json(out)
            good, text = self._status_of(obj)
            inputs = obj["inputs"]
            return (inputs if isinstance(inputs, int) else inputs[0] | inputs[1] << 8), good, text
        m = _DIO_LINE.search(out)
        return (int(m.group(1), 16) | int(m.group(2), 16) << 8, True, "") if m else (None, False, out.strip())

    def _relays(self, out):
        if self.as_json:
            obj = self._json(out)
            good, text = self._status_of(obj)
            return obj["relays"], good, text
        m = _RELAY_LINE.search(out.strip().splitlines()[0])
        return (int(m.group(1), 16), True, "") if m else (None, False, out.strip())

    def _cell(self, out):
        if self.as_json:
            obj = self._json(out)
            ch0 = obj["channels"][0]
            good, text = self._status_of(ch0)
            return ch0["value"], good and ch0.get("range", "inside") == "inside", text
        for line in out.splitlines():
            m = _STRAIN_LINE.match(line)
            if m:
                return float(m.group(1)), True, ""
        return None, False, out.strip()

    def _counter(self, out):
        if self.as_json:
            obj = self._json(out)
            item = next(c for c in obj["channels"] if c["channel"] == rack.COUNTER_CHANNEL)
            # The channel's "status" is the counter's own status word, not a failure.
            return item["counts"], item.get("counts") is not None, item.get("text", "")
        m = _COUNTER_LINE.search(out)
        return (int(m.group(1)), True, "") if m else (None, False, out.strip())


# -- Python: a host program on the package, reacting to what the library reports --------------

class PythonReader(Reader):
    """A Python host that reads the channels in one transaction per round. On a reset
    flag it registers again and puts its input types back, as a host must; any
    failure flags the round's values."""

    name = "python"

    def __init__(self, address: str):
        super().__init__()
        import q7700
        self.q7700 = q7700
        self.driver = q7700.Driver()
        import inspect
        timing = {"timeout": 0.2} if "timeout" in inspect.signature(self.driver.open_mm).parameters else {
            "timeout_ms": 200}
        self.mm = self.driver.open_mm(address, retries=1, **timing)
        self.ready = False  # registered and its types set; another program may be resetting the MM at start

    def _setup(self) -> None:
        q = self.q7700
        # A host that only reads binds without changing the modules where the package can.
        (self.mm.attach if hasattr(self.mm, "attach") else self.mm.register)()
        self.analog = q.Analog7741(self.mm, rack.ANALOG_PORT)
        self._set_types()
        self.digital = q.Digital7729(self.mm, rack.DIGITAL_PORT)
        self.relay = q.Relay7785(self.mm, rack.RELAY_PORT)
        self.strain = q.Strain7746(self.mm, rack.STRAIN_PORT)
        self.counter = q.Counter7762(self.mm, rack.COUNTER_PORT)

    def _set_types(self) -> None:
        q = self.q7700
        types = [q.InputType.BINARY_LG] * 16
        types[0:4] = [q.InputType.TC_K, q.InputType.TC_J, q.InputType.TC_T, q.InputType.RANGE_10V]
        self.analog.set_input_types(types)
        if hasattr(self.analog, "set_cold_junction_mode"):
            self.analog.set_cold_junction_mode(True)
        else:
            self.analog.cold_junction = "exact"

    def read_once(self) -> None:
        q = self.q7700
        started = time.time()
        try:
            if not self.ready:
                self._setup()
                self.ready = True
            with self.mm.transaction() as t:
                ains = (getattr(self.analog, "read_inputs", None) or self.analog.inputs)(tx=t)
                aout = self.analog.output(0, tx=t)
                din = self.digital.inputs(tx=t)
                relays = self.relay.outputs(tx=t)
                self.strain.refresh(tx=t)
                self.counter.latch(rack.COUNTER_CHANNEL, tx=t)
                counts = self.counter.counts(rack.COUNTER_CHANNEL, tx=t)
            ended = time.time()
            v = ains.value
            values = {"tc_K": v[0], "tc_J": v[1], "tc_T": v[2], "volts": v[3], "aout0": aout.value,
                      "din": din.value, "relays": relays.value, "cell": (getattr(self.strain, "latest_value", None) or self.strain.value)(0),
                      "counter": counts.value.counts}
            for channel, value in values.items():
                good = value is not None and not (channel == "cell" and abs(value) >= 1e99)
                self.add(channel, started, ended, value if good else None, good)
        except q.Q77Error as e:
            ended = time.time()
            for channel in rack.CHANNELS:
                self.add(channel, started, ended, None, False, str(e))
            self._recover(e)
        time.sleep(0.1)  # the host's own scan period

    def _recover(self, error) -> None:
        """What a host does about a failed round: after a reset, a swap or a module
        leaving it registers again; when the 7741's ranges no longer match the
        types it set, it puts its types back (registering would reset the outputs)."""
        kind = (error.code or 0) & 0xF00
        try:
            if kind in (0x900, 0x600, 0x700):
                self.ready = False
            elif kind == 0xC00 or type(error).__name__ == "StaleValueError":
                self._set_types()
        except self.q7700.Q77Error:
            self.ready = False  # the MM may still be off: the next round sets up again

    def close(self) -> None:
        try:
            self.driver.close()
        except Exception:
            pass


# -- q77-bridge, through the broker -------------------------------------------------------------

BRIDGE_TOPICS = {
    f"{rack.ANALOG_PORT}/7741/ain0": "tc_K", f"{rack.ANALOG_PORT}/7741/ain1": "tc_J",
    f"{rack.ANALOG_PORT}/7741/ain2": "tc_T", f"{rack.ANALOG_PORT}/7741/ain3": "volts",
    f"{rack.ANALOG_PORT}/7741/aout0": "aout0", f"{rack.STRAIN_PORT}/7746/ch0": "cell",
    f"{rack.COUNTER_PORT}/7762/counts{rack.COUNTER_CHANNEL}": "counter",
}


def bridge_config(address: str, broker_port: int) -> str:
    return f"""
[bridge]
site = "truth"
scan_ms = 200
timeout_ms = 200
retries = 1
status_interval_ms = 1000
qos = 1
retain = true

[broker]
host = "127.0.0.1"
port = {broker_port}
client_id = "q77-bridge-truth"

[[mm]]
address = "{address}"

[[mm.module]]
port = {rack.ANALOG_PORT}
ain_types = {{ ain0 = "K", ain1 = "J", ain2 = "T", ain3 = "10V" }}
temperature = "C"
cold_junction = "exact"
channels = ["ain0", "ain1", "ain2", "ain3", "aout0"]

[[mm.module]]
port = {rack.STRAIN_PORT}
strain = {{ ch0 = {{ unit = "kg", scale = {rack.CELL_SCALE:.6f}, offset = {rack.CELL_OFFSET:.6f} }} }}

[[mm.module]]
port = {rack.COUNTER_PORT}
latch_on_read = true
"""


def _utc_seconds(stamp: str) -> float:
    return datetime.datetime.fromisoformat(stamp.replace("Z", "+00:00")).timestamp()


class BridgeReader(Reader):
    """What q77-bridge publishes, as a subscriber (mosquitto_sub) receives it. The
    digital image is rebuilt from the in<n> and relay<n> bits; it is good only
    when every bit's latest value is."""

    name = "bridge"

    def __init__(self, subscriber: subprocess.Popen, address: str):
        super().__init__()
        self.subscriber = subscriber
        self.prefix = f"q7700/truth/{address}/"
        self.bits: dict[str, dict[int, tuple[float, int | None, bool, str]]] = {"din": {}, "relays": {}}
        self.pending: dict[str, float] = {}  # channel -> the scan time of bits not yet made an image
        self.raw: list[str] = []

    def read_once(self) -> None:
        line = self.subscriber.stdout.readline()
        if not line:
            self._stop.set()
            return
        self.raw.append(line)
        topic, _, payload = line.rstrip("\n").partition(" ")
        if not topic.startswith(self.prefix) or not payload.startswith("{"):
            return
        rest = topic[len(self.prefix):]
        try:
            value = json.loads(payload)
        except json.JSONDecodeError:
            return
        if not isinstance(value, dict) or "t" not in value:
            return
        stamp = _utc_seconds(value["t"])
        now = time.time()
        good = value.get("status") == 0 and value.get("v") is not None
        text = value.get("text", "")
        self._flush(stamp, now)
        if rest in BRIDGE_TOPICS:
            self.add(BRIDGE_TOPICS[rest], stamp, now, value.get("v"), good, text)
            return
        for channel, port, model, stem, count in (("din", rack.DIGITAL_PORT, 7729, "in", 16),
                                                  ("relays", rack.RELAY_PORT, 7785, "relay", 8)):
            m = re.fullmatch(rf"{port}/{model}/{stem}(\d+)", rest)
            if m and int(m.group(1)) < count:
                v = value.get("v")
                bit = None if v is None else (1 if v in (1, True, "ON") else 0)
                self.bits[channel][int(m.group(1))] = (stamp, bit, good, text)
                self.pending[channel] = stamp

    def _flush(self, stamp: float, now: float) -> None:
        """One scan's bits of a digital image arrive as separate messages of one time:
        the image is whole once a message of a later scan arrives."""
        for channel, count in (("din", 16), ("relays", 8)):
            scan = self.pending.get(channel)
            bits = self.bits[channel]
            if scan is None or scan >= stamp or len(bits) < count:
                continue
            del self.pending[channel]
            image = sum((b[1] or 0) << n for n, b in bits.items())
            all_good = all(b[2] and b[1] is not None for b in bits.values())
            texts = sorted({b[3] for b in bits.values() if b[3]})
            self.add(channel, scan, now, image if all_good else None, all_good, "; ".join(texts))

    def close(self) -> None:
        pass
