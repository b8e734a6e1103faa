"""The counter modules: 7762 (channels 0..3) and 7768 (one channel, 0, and an output generator).

Every call takes the channel first. Mode, preloads and common control are
also kept by the library when a transaction completes; reading them back
sends nothing.
"""
from __future__ import annotations

import ctypes
from typing import Any, NamedTuple, overload

from .. import _checks
from ..constants import Q77_MODEL_7762, Q77_MODEL_7768
from ..transaction import Pending, Transaction
from .base import Module

U8, U16, U32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32

CONTROL_PRELOAD = 0x01  # control register: load preload 0 now
CONTROL_LATCH = 0x02  # control register: latch the count now


class Counts(NamedTuple):
    """A latched count."""
    counts: int
    timestamp: int  # the latch time in the common control's unit, its low 16 bits


class CommonControl(NamedTuple):
    """The module-wide settings."""
    gate_field: int  # gate time / 2 - 1
    timestamp_unit: int  # 0: 1 us, 1: 10 us, 2: 100 us, 3: 1 ms


class _Counter(Module):
    PREFIX = ""
    COUNTER_CHANNELS = 1

    def _args(self, channel: int) -> tuple[int, ...]:
        """The leading arguments of a per-channel export: port, and the channel where there are several."""
        _checks.channel(channel, self.COUNTER_CHANNELS, self._where("counter channel"))
        return (self.port, channel) if self.COUNTER_CHANNELS > 1 else (self.port,)

    def _call(self, name: str) -> str:
        return f"Q77_Sched{self.PREFIX}_{name}"

    def _set(self, tx: Transaction | None, name: str, channel: int, *values: int) -> None:
        for value in values:
            _checks.in_range(value, 0, 0xFFFFFFFF, self._where(name), "value")
        args = self._args(channel)
        self._write(tx, lambda t: t.append(self._call(name), *args, *values))

    def _get(self, tx: Transaction | None, name: str, channel: int, ctype: Any, *before: int) -> int | Pending[int]:
        args = self._args(channel) + before
        return self._read(tx, lambda t: t.reads(self._call(name), args, ctype, 1, lambda b: int(b[0])))

    def set_control(self, channel: int, register: int, tx: Transaction | None = None) -> None:
        """Writes the control register: CONTROL_PRELOAD, CONTROL_LATCH."""
        self._set(tx, "SetControlReg", channel, register)

    def latch(self, channel: int = 0, tx: Transaction | None = None) -> None:
        """Latches the channel's count by software."""
        self.set_control(channel, CONTROL_LATCH, tx)

    def set_mode(self, channel: int, mode: int, tx: Transaction | None = None) -> None:
        """The channel's mode word."""
        self._set(tx, "SetMode", channel, mode)

    @overload
    def mode(self, channel: int = 0, tx: None = None) -> int: ...
    @overload
    def mode(self, channel: int, tx: Transaction) -> Pending[int]: ...

    def mode(self, channel: int = 0, tx: Transaction | None = None) -> int | Pending[int]:
        """The mode word as last set (bit 15 cleared)."""
        return self._get(tx, "GetMode", channel, U16)

    @overload
    def status(self, channel: int = 0, tx: None = None) -> int: ...
    @overload
    def status(self, channel: int, tx: Transaction) -> Pending[int]: ...

    def status(self, channel: int = 0, tx: Transaction | None = None) -> int | Pending[int]:
        """The 16-bit status: bit 0 counting, 1 waiting for enable, 2 output, 3 X, 4 latched, 5 down."""
        return self._get(tx, "GetStatus", channel, U16)

    def set_preload(self, channel: int, index: int, value: int, tx: Transaction | None = None) -> None:
        """Preload register index (0 or 1) of the channel."""
        _checks.in_range(index, 0, 1, self._where("set a preload"), "index")
        self._set(tx, "SetPreload", channel, index, value)

    @overload
    def preload(self, channel: int, index: int, tx: None = None) -> int: ...
    @overload
    def preload(self, channel: int, index: int, tx: Transaction) -> Pending[int]: ...

    def preload(self, channel: int, index: int, tx: Transaction | None = None) -> int | Pending[int]:
        """Preload register index (0 or 1) of the channel, as last set."""
        _checks.in_range(index, 0, 1, self._where("read a preload"), "index")
        return self._get(tx, "GetPreload", channel, U32, index)

    @overload
    def counts(self, channel: int = 0, tx: None = None) -> Counts: ...
    @overload
    def counts(self, channel: int, tx: Transaction) -> Pending[Counts]: ...

    def counts(self, channel: int = 0, tx: Transaction | None = None) -> Counts | Pending[Counts]:
        """The latched counts with the latch's timestamp."""
        args = self._args(channel)

        def build(t: Transaction) -> Pending[Counts]:
            counts, stamp = t.buffer(U32), t.buffer(U16)
            t.append(self._call("GetCounts"), *args, counts, stamp)
            return t.later(lambda: Counts(int(counts[0]), int(stamp[0])))
        return self._read(tx, build)

    def latched_counts(self, channel: int = 0) -> int:
        """Latches the count by software and reads it, in one transaction."""
        with self.mm.transaction() as t:
            self.latch(channel, tx=t)
            result = self.counts(channel, tx=t)
        return result.value.counts

    def set_common_control(self, gate_ms: int, timestamp_unit: int, tx: Transaction | None = None) -> None:
        """Gate time (2..16383 ms, even) and timestamp unit (0: 1 us, 1: 10 us, 2: 100 us, 3: 1 ms)."""
        what = self._where("set the common control")
        _checks.in_range(gate_ms, 0, 0xFFFF, what, "gate_ms")
        _checks.in_range(timestamp_unit, 0, 3, what, "timestamp_unit")
        self._write(tx, lambda t: t.append(self._call("SetCommonControl"), self.port, gate_ms, timestamp_unit))

    @overload
    def common_control(self, tx: None = None) -> CommonControl: ...
    @overload
    def common_control(self, tx: Transaction) -> Pending[CommonControl]: ...

    def common_control(self, tx: Transaction | None = None) -> CommonControl | Pending[CommonControl]:
        """The common control as last set."""
        def build(t: Transaction) -> Pending[CommonControl]:
            gate, unit = t.buffer(U16), t.buffer(U8)
            t.append(self._call("GetCommonControl"), self.port, gate, unit)
            return t.later(lambda: CommonControl(int(gate[0]), int(unit[0])))
        return self._read(tx, build)

    def set_mode_encoder(self, channel: int, clock_mode: int, x_polarity: int = 0, x_preload: int = 0,
                         tx: Transaction | None = None) -> None:
        """Counts an encoder's edges; clock_mode 0..7 (3: quadrature x4)."""
        _checks.in_range(clock_mode, 0, 7, self._where("set the encoder mode"), "clock_mode")
        self._set(tx, "SetModeEncoder", channel, x_polarity, x_preload, clock_mode)

    def set_mode_pulse_gen(self, channel: int, x_polarity: int = 0, x_preload: int = 0, out_polarity: int = 0,
                           tx: Transaction | None = None) -> None:
        """Generates pulses."""
        self._set(tx, "SetModePulseGen", channel, x_polarity, x_preload, out_polarity)

    def set_mode_pwm_gen(self, channel: int, out_polarity: int = 0, tx: Transaction | None = None) -> None:
        """Generates a PWM signal from the preloads."""
        self._set(tx, "SetModePwmGen", channel, out_polarity)

    def set_mode_pulse_meas(self, channel: int, x_active_high: bool = True, tx: Transaction | None = None) -> None:
        """Measures pulse widths."""
        self._set(tx, "SetModePulseMeas", channel, int(x_active_high))

    def set_mode_period_meas(self, channel: int, x_polarity: int = 0, tx: Transaction | None = None) -> None:
        """Measures periods."""
        self._set(tx, "SetModePeriodMeas", channel, x_polarity)

    def set_mode_freq_meas(self, channel: int, x_from_gate: bool = True, tx: Transaction | None = None) -> None:
        """Frequency measurement: counts A's edges per X period (the gate time when x_from_gate)."""
        self._set(tx, "SetModeFreqMeas", channel, int(x_from_gate))


class Counter7762(_Counter):
    """Four counter channels, 0..3."""
    MODELS = (Q77_MODEL_7762,)
    PREFIX, COUNTER_CHANNELS = "7762", 4


class Counter7768(_Counter):
    """One counter channel, 0, and an output generator."""
    MODELS = (Q77_MODEL_7768,)
    PREFIX, COUNTER_CHANNELS = "7768", 1

    def _generator(self, tx: Transaction | None, name: str, value: int) -> None:
        _checks.in_range(value, 0, 0xFFFFFFFF, self._where(name), "value")
        self._write(tx, lambda t: t.append(f"Q77_Sched7768_{name}", self.port, value))

    def set_output_enabled(self, on: bool = True, tx: Transaction | None = None) -> None:
        """Switches the generator's output on or off."""
        self._generator(tx, "OutEnable", int(on))

    def set_output_mode(self, mode: int, tx: Transaction | None = None) -> None:
        """The generator's output mode."""
        self._generator(tx, "SetOutMode", mode)

    def set_amplitude(self, amplitude: int, tx: Transaction | None = None) -> None:
        """The generator's amplitude code."""
        self._generator(tx, "SetAmpl", amplitude)

    def set_output_frequency(self, frequency: int, tx: Transaction | None = None) -> None:
        """The generator's output frequency."""
        self._generator(tx, "SetOutputFrq", frequency)

    def set_pwm_frequency(self, frequency: int, tx: Transaction | None = None) -> None:
        """The generator's PWM frequency."""
        self._generator(tx, "SetPWMFrq", frequency)
