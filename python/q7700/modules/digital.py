"""The digital I/O modules 7723 (48 channels), 7727 (8) and 7729 (16), with PWM."""
from __future__ import annotations

import ctypes

from ..constants import Q77_MODEL_7723, Q77_MODEL_7727, Q77_MODEL_7729
from ..transaction import Transaction
from .base import Module, bits_of, image_of

U8 = ctypes.c_uint8


class _Digital(Module):
    CHANNELS = 0
    PREFIX = ""
    MODE_CHANNELS = 0  # the channels whose mode the mode calls carry
    _MODE_CALLS = ("SetModes", "GetModes")

    @property
    def _size(self) -> int:
        return self.CHANNELS // 8

    def _call(self, name: str) -> str:
        return f"Q77_Sched{self.PREFIX}_{name}"

    def inputs(self, tx: Transaction | None = None):
        """The inputs, channel n in bit n."""
        return self._do(tx, lambda t: t.reads(self._call("GetInputs"), (self.port,), U8, self._size, bits_of))

    def outputs(self, tx: Transaction | None = None):
        """The outputs as last set, channel n in bit n."""
        return self._do(tx, lambda t: t.reads(self._call("GetOutputs"), (self.port,), U8, self._size, bits_of))

    def set_outputs(self, bits: int, tx: Transaction | None = None):
        image = image_of(bits, self._size, U8)
        return self._do(tx, lambda t: t.append(self._call("SetOutputs"), self.port, t.keep(image)))

    def set_output(self, channel: int, on: bool) -> None:
        """Switches one output, leaving the others as they are."""
        self._channel(channel)
        bits = self.outputs()
        self.set_outputs(bits | (1 << channel) if on else bits & ~(1 << channel))

    def modes(self, tx: Transaction | None = None):
        """The channel modes: bit n set for a channel in PWM mode."""
        size = self.MODE_CHANNELS // 8
        return self._do(tx, lambda t: t.reads(self._call(self._MODE_CALLS[1]), (self.port,), U8, size, bits_of))

    def set_modes(self, pwm_bits: int, tx: Transaction | None = None):
        """Puts channel n in PWM mode where bit n is set (channels without PWM ignore it)."""
        image = image_of(pwm_bits, self.MODE_CHANNELS // 8, U8)
        return self._do(tx, lambda t: t.append(self._call(self._MODE_CALLS[0]), self.port, t.keep(image)))

    def pwm_ratio(self, channel: int, tx: Transaction | None = None):
        """(on, off) counts of channel's PWM pattern."""
        self._channel(channel)

        def build(t: Transaction):
            on, off = t.buffer(U8), t.buffer(U8)
            t.append(self._call("GetPwmRatio"), self.port, channel, on, off)
            return t.later(lambda: (on[0], off[0]))
        return self._do(tx, build)

    def set_pwm_ratio(self, channel: int, on: int, off: int, tx: Transaction | None = None):
        self._channel(channel)
        return self._do(tx, lambda t: t.append(self._call("SetPwmRatio"), self.port, channel, on, off))

    def _channel(self, channel: int) -> None:
        if not 0 <= channel < self.CHANNELS:
            raise ValueError(f"channel {channel}: the {self.model} has channels 0..{self.CHANNELS - 1}")


class Digital7723(_Digital):
    """48 channels; the mode calls carry channels 0..31."""
    MODELS = (Q77_MODEL_7723,)
    CHANNELS, PREFIX, MODE_CHANNELS = 48, "7723", 32
    _MODE_CALLS = ("SetModes32", "GetModes32")


class Digital7727(_Digital):
    MODELS = (Q77_MODEL_7727,)
    CHANNELS, PREFIX, MODE_CHANNELS = 8, "7727", 8


class Digital7729(_Digital):
    MODELS = (Q77_MODEL_7729,)
    CHANNELS, PREFIX, MODE_CHANNELS = 16, "7729", 16
