"""The digital I/O modules 7723 (48 channels), 7727 (8) and 7729 (16), with PWM."""
from __future__ import annotations

import ctypes
from typing import overload

from .. import _checks
from ..constants import Q77_MODEL_7723, Q77_MODEL_7727, Q77_MODEL_7729
from ..transaction import Pending, Transaction
from .base import Module, bits_of, image_of

U8 = ctypes.c_uint8


class BitImage(Module):
    """Inputs and outputs as one number each, channel n in bit n: the digital and relay modules."""
    CHANNELS = 0
    PREFIX = ""

    @property
    def _size(self) -> int:
        return self.CHANNELS // 8

    def _call(self, name: str) -> str:
        return f"Q77_Sched{self.PREFIX}_{name}"

    def _channel(self, channel: int) -> int:
        return _checks.channel(channel, self.CHANNELS, self._where("channel"))

    @overload
    def inputs(self, tx: None = None) -> int: ...
    @overload
    def inputs(self, tx: Transaction) -> Pending[int]: ...

    def inputs(self, tx: Transaction | None = None) -> int | Pending[int]:
        """The inputs, channel n in bit n."""
        return self._read(tx, lambda t: t.reads(self._call("GetInputs"), (self.port,), U8, self._size, bits_of))

    @overload
    def outputs(self, tx: None = None) -> int: ...
    @overload
    def outputs(self, tx: Transaction) -> Pending[int]: ...

    def outputs(self, tx: Transaction | None = None) -> int | Pending[int]:
        """The outputs as last set, channel n in bit n."""
        return self._read(tx, lambda t: t.reads(self._call("GetOutputs"), (self.port,), U8, self._size, bits_of))

    def set_outputs(self, bits: int, tx: Transaction | None = None) -> None:
        """Switches output n on where bit n is set, and every other one off."""
        image = image_of(bits, self._size, U8, self._where("set the outputs"))
        self._write(tx, lambda t: t.append(self._call("SetOutputs"), self.port, t.keep(image)))

    def input(self, channel: int) -> bool:
        """One input."""
        self._channel(channel)
        return bool(self.inputs() >> channel & 1)

    def output(self, channel: int) -> bool:
        """One output as last set."""
        self._channel(channel)
        return bool(self.outputs() >> channel & 1)

    def set_output(self, channel: int, on: bool) -> None:
        """Switches one output, leaving the others as they are (reads them first)."""
        self._channel(channel)
        bits = self.outputs()
        self.set_outputs(bits | (1 << channel) if on else bits & ~(1 << channel))


class _Digital(BitImage):
    MODE_CHANNELS = 0  # the channels whose mode the mode calls carry
    _MODE_CALLS = ("SetModes", "GetModes")

    @overload
    def modes(self, tx: None = None) -> int: ...
    @overload
    def modes(self, tx: Transaction) -> Pending[int]: ...

    def modes(self, tx: Transaction | None = None) -> int | Pending[int]:
        """The channel modes: bit n set for a channel in PWM mode."""
        size = self.MODE_CHANNELS // 8
        return self._read(tx, lambda t: t.reads(self._call(self._MODE_CALLS[1]), (self.port,), U8, size, bits_of))

    def set_modes(self, pwm_bits: int, tx: Transaction | None = None) -> None:
        """Puts channel n in PWM mode where bit n is set (channels without PWM ignore it)."""
        image = image_of(pwm_bits, self.MODE_CHANNELS // 8, U8, self._where("set the modes"))
        self._write(tx, lambda t: t.append(self._call(self._MODE_CALLS[0]), self.port, t.keep(image)))

    @overload
    def pwm_ratio(self, channel: int, tx: None = None) -> tuple[int, int]: ...
    @overload
    def pwm_ratio(self, channel: int, tx: Transaction) -> Pending[tuple[int, int]]: ...

    def pwm_ratio(self, channel: int, tx: Transaction | None = None) -> tuple[int, int] | Pending[tuple[int, int]]:
        """(on, off) counts of channel's PWM pattern."""
        self._channel(channel)

        def build(t: Transaction) -> Pending[tuple[int, int]]:
            on, off = t.buffer(U8), t.buffer(U8)
            t.append(self._call("GetPwmRatio"), self.port, channel, on, off)
            return t.later(lambda: (int(on[0]), int(off[0])))
        return self._read(tx, build)

    def set_pwm_ratio(self, channel: int, on: int, off: int, tx: Transaction | None = None) -> None:
        """The PWM pattern of channel: on counts high, then off counts low (0..255 each)."""
        self._channel(channel)
        _checks.in_range(on, 0, 255, self._where("set the PWM ratio"), "on")
        _checks.in_range(off, 0, 255, self._where("set the PWM ratio"), "off")
        self._write(tx, lambda t: t.append(self._call("SetPwmRatio"), self.port, channel, on, off))


class Digital7723(_Digital):
    """48 channels; the mode calls carry channels 0..31."""
    MODELS = (Q77_MODEL_7723,)
    CHANNELS, PREFIX, MODE_CHANNELS = 48, "7723", 32
    _MODE_CALLS = ("SetModes32", "GetModes32")


class Digital7727(_Digital):
    """8 channels with PWM."""
    MODELS = (Q77_MODEL_7727,)
    CHANNELS, PREFIX, MODE_CHANNELS = 8, "7727", 8


class Digital7729(_Digital):
    """16 channels with PWM."""
    MODELS = (Q77_MODEL_7729,)
    CHANNELS, PREFIX, MODE_CHANNELS = 16, "7729", 16
