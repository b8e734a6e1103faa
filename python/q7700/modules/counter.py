"""The counter modules: 7762 (channels 0..3) and 7768 (one channel and an output generator).

Mode, preloads and common control are also kept by the library when a
transaction completes; reading them back sends nothing.
"""
from __future__ import annotations

import ctypes
from typing import NamedTuple

from ..constants import Q77_MODEL_7762, Q77_MODEL_7768
from ..transaction import Transaction
from .base import Module

U8, U16, U32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32

CONTROL_PRELOAD = 0x01  # control register: load preload 0 now
CONTROL_LATCH = 0x02  # control register: latch the count now


class Counts(NamedTuple):
    counts: int
    timestamp: int  # the latch time in the common control's unit, its low 16 bits


class CommonControl(NamedTuple):
    gate_field: int  # gate time / 2 - 1
    timestamp_unit: int  # 0: 1 us, 1: 10 us, 2: 100 us, 3: 1 ms


class _Counter(Module):
    PREFIX = ""
    COUNTER_CHANNELS = 1

    def _args(self, channel: int) -> tuple:
        """The leading arguments of a per-channel export: port, and the channel where there are several."""
        if not 0 <= channel < self.COUNTER_CHANNELS:
            raise ValueError(f"channel {channel}: the {self.model} has channels 0..{self.COUNTER_CHANNELS - 1}")
        return (self.port, channel) if self.COUNTER_CHANNELS > 1 else (self.port,)

    def _call(self, name: str) -> str:
        return f"Q77_Sched{self.PREFIX}_{name}"

    def _set(self, tx, name: str, channel: int, *values):
        return self._do(tx, lambda t: t.append(self._call(name), *self._args(channel), *values))

    def _get(self, tx, name: str, channel: int, ctype, *before):
        return self._do(tx, lambda t: t.reads(self._call(name), self._args(channel) + before, ctype, 1,
                                              lambda b: b[0]))

    def set_control(self, register: int, channel: int = 0, tx: Transaction | None = None):
        """Writes the control register: CONTROL_PRELOAD, CONTROL_LATCH."""
        return self._set(tx, "SetControlReg", channel, register)

    def latch(self, channel: int = 0, tx: Transaction | None = None):
        return self.set_control(CONTROL_LATCH, channel, tx)

    def set_mode(self, mode: int, channel: int = 0, tx: Transaction | None = None):
        return self._set(tx, "SetMode", channel, mode)

    def mode(self, channel: int = 0, tx: Transaction | None = None):
        """The mode word as last set (bit 15 cleared)."""
        return self._get(tx, "GetMode", channel, U16)

    def status(self, channel: int = 0, tx: Transaction | None = None):
        """The 16-bit status: bit 0 counting, 1 waiting for enable, 2 output, 3 X, 4 latched, 5 down."""
        return self._get(tx, "GetStatus", channel, U16)

    def set_preload(self, index: int, value: int, channel: int = 0, tx: Transaction | None = None):
        return self._set(tx, "SetPreload", channel, index, value)

    def preload(self, index: int, channel: int = 0, tx: Transaction | None = None):
        return self._get(tx, "GetPreload", channel, U32, index)

    def counts(self, channel: int = 0, tx: Transaction | None = None):
        """The latched counts with the latch's timestamp."""
        def build(t: Transaction):
            counts, stamp = t.buffer(U32), t.buffer(U16)
            t.append(self._call("GetCounts"), *self._args(channel), counts, stamp)
            return t.later(lambda: Counts(counts[0], stamp[0]))
        return self._do(tx, build)

    def latched_counts(self, channel: int = 0) -> int:
        """Latches the count by software and reads it, in one transaction."""
        with self.mm.transaction() as t:
            self.latch(channel, tx=t)
            result = self.counts(channel, tx=t)
        return result.value.counts

    def set_common_control(self, gate_ms: int, timestamp_unit: int, tx: Transaction | None = None):
        """Gate time (2..16383 ms, even) and timestamp unit (0: 1 us, 1: 10 us, 2: 100 us, 3: 1 ms)."""
        return self._do(tx, lambda t: t.append(self._call("SetCommonControl"), self.port, gate_ms, timestamp_unit))

    def common_control(self, tx: Transaction | None = None):
        def build(t: Transaction):
            gate, unit = t.buffer(U16), t.buffer(U8)
            t.append(self._call("GetCommonControl"), self.port, gate, unit)
            return t.later(lambda: CommonControl(gate[0], unit[0]))
        return self._do(tx, build)

    def set_mode_encoder(self, clock_mode: int, x_polarity: int = 0, x_preload: int = 0, channel: int = 0,
                         tx: Transaction | None = None):
        """Counts an encoder's edges; clock_mode 0..7 (3: quadrature x4)."""
        return self._set(tx, "SetModeEncoder", channel, x_polarity, x_preload, clock_mode)

    def set_mode_pulse_gen(self, x_polarity: int = 0, x_preload: int = 0, out_polarity: int = 0, channel: int = 0,
                           tx: Transaction | None = None):
        return self._set(tx, "SetModePulseGen", channel, x_polarity, x_preload, out_polarity)

    def set_mode_pwm_gen(self, out_polarity: int = 0, channel: int = 0, tx: Transaction | None = None):
        return self._set(tx, "SetModePwmGen", channel, out_polarity)

    def set_mode_pulse_meas(self, x_active_high: bool = True, channel: int = 0, tx: Transaction | None = None):
        return self._set(tx, "SetModePulseMeas", channel, int(x_active_high))

    def set_mode_period_meas(self, x_polarity: int = 0, channel: int = 0, tx: Transaction | None = None):
        return self._set(tx, "SetModePeriodMeas", channel, x_polarity)

    def set_mode_freq_meas(self, x_from_gate: bool = True, channel: int = 0, tx: Transaction | None = None):
        """Frequency measurement: counts A's edges per X period (the gate time when x_from_gate)."""
        return self._set(tx, "SetModeFreqMeas", channel, int(x_from_gate))


class Counter7762(_Counter):
    MODELS = (Q77_MODEL_7762,)
    PREFIX, COUNTER_CHANNELS = "7762", 4


class Counter7768(_Counter):
    MODELS = (Q77_MODEL_7768,)
    PREFIX, COUNTER_CHANNELS = "7768", 1

    def enable_output(self, on: bool = True, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.append("Q77_Sched7768_OutEnable", self.port, int(on)))

    def set_output_mode(self, mode: int, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.append("Q77_Sched7768_SetOutMode", self.port, mode))

    def set_amplitude(self, amplitude: int, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.append("Q77_Sched7768_SetAmpl", self.port, amplitude))

    def set_output_frequency(self, frequency: int, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.append("Q77_Sched7768_SetOutputFrq", self.port, frequency))

    def set_pwm_frequency(self, frequency: int, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.append("Q77_Sched7768_SetPWMFrq", self.port, frequency))
