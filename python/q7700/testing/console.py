"""The simulator's console, driven through its standard input.

On a pipe the console prints no prompt, so each command is followed by a
line no command knows: its error line marks where the command's answer ends.
"""
from __future__ import annotations

import itertools
import threading
import time
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    from .simulator import SimulatedRack


class ConsoleError(RuntimeError):
    """A console command the simulator refused ("error: ..."); nothing was changed."""

    def __init__(self, command: str, answer: str) -> None:
        self.command = command
        self.answer = answer
        super().__init__(f"q7700-sim console: {command}: {answer}")


def _words(*args: object) -> str:
    return " ".join(str(a) for a in args if a is not None)


class Console:
    """The console of one running simulator: run() any command, or the named ones below."""
    TIMEOUT = 10.0  # seconds for one command's answer

    def __init__(self, rack: SimulatedRack) -> None:
        self._rack = rack
        self._lock = threading.Lock()
        self._marks = itertools.count()

    def run(self, command: str) -> str:
        """Runs one console command and returns what it printed; ConsoleError when it failed."""
        from .simulator import SimulatorError
        if "\n" in command:
            raise ValueError("one console command at a time")
        with self._lock:
            mark = f"q7700-py-end-{next(self._marks)}"
            end = f"error: unknown command '{mark}' (try help)"
            self._rack.write(f"{command}\n{mark}\n")
            deadline = time.monotonic() + self.TIMEOUT
            lines = []
            while (line := self._rack.next_line(deadline)) != end:
                if line is None:
                    raise SimulatorError(f"q7700-sim ended during the console command {command!r}")
                lines.append(line)
        answer = "\n".join(lines)
        if answer.startswith("error: "):
            raise ConsoleError(command, answer[len("error: "):])
        return answer

    # The commands of the console's help, by name.
    def show(self) -> str:
        """The rack as the console shows it."""
        return self.run("show")

    def select_mm(self, address: str) -> str:
        """Later commands address the MM at address (the rack's first until then)."""
        return self.run(f"mm {address}")

    def plug(self, port: int, model: int, firmware: str | None = None) -> str:
        """Plugs a module of model into an empty port."""
        return self.run(_words("plug", port, model, firmware))

    def unplug(self, port: int) -> str:
        """Takes the module out of port."""
        return self.run(f"unplug {port}")

    def swap(self, port: int, model: int, firmware: str | None = None) -> str:
        """Replaces the module at port by one of model."""
        return self.run(_words("swap", port, "to", model, firmware))

    def silent(self, port: int, on: bool = True) -> str:
        """The module at port stops (or starts again) answering."""
        return self.run(f"silent {port} {'on' if on else 'off'}")

    def interlocks(self, bits: int) -> str:
        """Sets the MM's interlock inputs."""
        return self.run(f"interlocks {bits:#x}")

    def flags(self, port: int | str, bits: int) -> str:
        """Raises status bits of a module (or of "mm")."""
        return self.run(f"flags {port} {bits:#x}")

    def clear(self, port: int | str, bits: int) -> str:
        """Clears status bits of a module (or of "mm")."""
        return self.run(f"clear {port} {bits:#x}")

    def set_inputs(self, port: int, *image: int) -> str:
        """Forces a digital module's inputs to the bytes of image (channel 0 in bit 0 of the first)."""
        return self.run(_words("inputs", port, *(f"{b:#04x}" for b in image)))

    def wire_inputs(self, port: int) -> str:
        """A digital module's inputs read back its outputs again."""
        return self.run(f"inputs {port} wired")

    def inputs(self, port: int) -> str:
        """A digital module's inputs, as the console shows them."""
        return self.run(f"inputs {port}")

    def outputs(self, port: int) -> str:
        """A digital module's outputs, as the console shows them."""
        return self.run(f"outputs {port}")

    def set(self, port: int, key: str, value: object) -> str:
        """A model setting, as in the rack file's settings."""
        return self.run(f"set {port} {key} {value}")

    def get(self, port: int, name: str) -> str:
        """One model reading, as the console prints it."""
        return self.run(f"get {port} {name}")

    def fault(self, kind: str | None = None, value: object = None) -> str:
        """fault("drop", 0.5), fault("delay", 300), fault("off"); no arguments: the faults in force."""
        return self.run(_words("fault", kind, value))

    def offline(self, on: bool = True) -> str:
        """The MM stops (or starts again) answering anything."""
        return self.run(f"offline {'on' if on else 'off'}")

    def power_cycle(self, ms: int | None = None) -> str:
        """Switches the MM off for ms milliseconds (the simulator's default without), then back as after
        power-up: every status 0x80, every module's state cleared, what is wired kept."""
        return self.run(_words("power-cycle", ms))

    def reset_time(self, ms: int) -> str:
        """How long the MM takes to come back from a network reset."""
        return self.run(f"reset-time {ms}")

    def com(self, port: int, *words: object) -> str:
        """A COM port command: com(1, "receive", "hello"), com(1, "error", "parity")."""
        return self.run(_words("com", port, *words))
