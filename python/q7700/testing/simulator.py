"""SimulatedRack: a q7700-sim process serving a rack on loopback addresses of its own, with its console.

    with SimulatedRack(rack_toml) as sim:
        mm = driver.open_mm(sim.address)
        sim.console.plug(9, 7729)

It is stopped by its process id (SIGTERM, then SIGKILL) when the block ends.
On Linux it also gets SIGTERM should the process that started it die first.
"""
from __future__ import annotations

import ctypes
import itertools
import os
import queue
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import IO

from .. import _locate
from .addresses import free_loopback_address
from .console import Console
from .rack import mm_count, move_rack, rack_text

_NOP_TO_MM = bytes([0xFF, 0x03, 0xFF])  # one frame to the MM itself: a no-operation
_BIND_ATTEMPTS = 3  # another process may take a free address before the simulator binds it


class SimulatorError(RuntimeError):
    """The simulator could not be started, or stopped answering its console."""


def _die_with_parent() -> None:
    try:
        ctypes.CDLL(None).prctl(1, int(signal.SIGTERM))  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class SimulatedRack:
    """A running q7700-sim. rack: TOML text, a rack file, or None for the default rack."""

    def __init__(self, rack: str | os.PathLike[str] | None = None, *, program: str | None = None,
                 workdir: str | os.PathLike[str] | None = None, start_timeout: float = 10.0) -> None:
        found = program or _locate.simulator_program()
        if not found:
            raise SimulatorError("no q7700-sim found (set Q7700_SIM to its path, or build the tree)")
        self.program: str = found
        if rack is None:
            rack = _locate.default_rack(self.program)
            if rack is None:
                raise SimulatorError("no default rack file found")
        self._text = rack_text(rack)
        self._count = mm_count(self._text)
        self._own_dir = None if workdir else tempfile.TemporaryDirectory(prefix="q7700-sim-")
        self._dir = Path(workdir) if workdir else Path(self._own_dir.name)  # type: ignore[union-attr]
        self._start_timeout = start_timeout
        self._process: subprocess.Popen[str] | None = None
        self.addresses: list[str] = []
        self.rack_file: Path | None = None
        self.banner = ""  # what the simulator printed before its console was ready
        self.console = Console(self)
        self._lines: queue.Queue[str | None] = queue.Queue()
        self._errors: list[str] = []
        self._error_reader: threading.Thread | None = None
        self._start()

    # -- what tests use ------------------------------------------------------
    @property
    def address(self) -> str:
        """The address of the rack's first MM."""
        return self.addresses[0]

    @property
    def pid(self) -> int:
        """The simulator's process id."""
        return self._started().pid

    def _started(self) -> subprocess.Popen[str]:
        if self._process is None:
            raise SimulatorError("the simulator was never started")
        return self._process

    @property
    def running(self) -> bool:
        """Whether the simulator process is still alive."""
        return self._process is not None and self._process.poll() is None

    def stop(self) -> int | None:
        """Stops the simulator by its process id; returns its exit code. Harmless when stopped."""
        code = self._end_process()
        if self._own_dir is not None:
            self._own_dir.cleanup()
            self._own_dir = None
        return code

    def _end_process(self) -> int | None:
        p = self._process
        if p is None:
            return None
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for stream in (p.stdin, p.stdout, p.stderr):
            try:
                if stream is not None:
                    stream.close()
            except OSError:
                pass
        return p.returncode

    def __enter__(self) -> SimulatedRack:
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    # -- start-up ------------------------------------------------------------
    def _start(self) -> None:
        for attempt in itertools.count(1):
            self.addresses = [free_loopback_address() for _ in range(self._count)]
            self.rack_file = self._dir / "rack.toml"
            self.rack_file.write_text(move_rack(self._text, self.addresses))
            try:
                self._launch()
                return
            except SimulatorError as e:
                self._end_process()
                if "cannot bind" not in str(e) or attempt == _BIND_ATTEMPTS:
                    raise

    def _launch(self) -> None:
        self._lines = queue.Queue()
        self._errors = []
        self._process = subprocess.Popen(
            [self.program, "--rack", str(self.rack_file)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, bufsize=1, preexec_fn=_die_with_parent)
        assert self._process.stdout is not None and self._process.stderr is not None
        threading.Thread(target=self._read_output, args=(self._process.stdout,), daemon=True).start()
        self._error_reader = threading.Thread(target=self._read_errors, args=(self._process.stderr,), daemon=True)
        self._error_reader.start()
        deadline = time.monotonic() + self._start_timeout
        banner = []
        while True:
            line = self.next_line(deadline)
            if line is None:
                raise SimulatorError(self._failure("it stopped before its console was ready"))
            if line.startswith("console ready"):
                break
            banner.append(line)
        self.banner = "\n".join(banner)
        for address in self.addresses:
            self._wait_until_answers(address, deadline)

    def _wait_until_answers(self, address: str, deadline: float) -> None:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            s.settimeout(0.2)
            while time.monotonic() < deadline:
                s.sendto(_NOP_TO_MM, (address, 10000))
                try:
                    answer, source = s.recvfrom(64)
                except socket.timeout:
                    continue
                if source == (address, 10000) and answer[:2] == _NOP_TO_MM[:2]:
                    return
        raise SimulatorError(self._failure(f"the MM at {address} did not answer"))

    def _failure(self, what: str) -> str:
        p = self._started()
        if p.poll() is None:
            p.kill()
        p.wait()
        # The process has ended, so its standard error reaches its end soon: the
        # reason it printed belongs in the message (bounded, in case a child holds it).
        if self._error_reader is not None:
            self._error_reader.join(timeout=2.0)
        errors = "".join(self._errors).strip()
        return f"q7700-sim ({self.rack_file}): {what}; exit code {p.returncode}" + (
            f": {errors}" if errors else "")

    # -- the process's output ------------------------------------------------
    def _read_output(self, stream: IO[str]) -> None:
        try:
            for line in stream:
                self._lines.put(line.rstrip("\n"))
        except (OSError, ValueError):
            pass
        self._lines.put(None)

    def _read_errors(self, stream: IO[str]) -> None:
        try:
            for line in stream:
                self._errors.append(line)
        except (OSError, ValueError):
            pass

    def next_line(self, deadline: float) -> str | None:
        """The next line the simulator printed; None at its end. SimulatorError at the deadline."""
        try:
            return self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            raise SimulatorError(f"q7700-sim said nothing for {self._start_timeout} s") from None

    def write(self, text: str) -> None:
        """Writes text to the simulator's console."""
        p = self._started()
        if not self.running or p.stdin is None:
            raise SimulatorError("the simulator is not running")
        p.stdin.write(text)
        p.stdin.flush()
