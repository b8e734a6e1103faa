"""The strain-gauge module 7746: four bridge channels, 0..3, with zero, span and tare.

A channel's calibrated value is (fraction - offset) * scale - tare, the
fraction about -1..1 of the converter's range. Registering a module resets
every channel to offset 0, scale 1, tare 0; a Strain7746 therefore loads the
offset and scale saved in the module's EEPROM when it is created.
"""
from __future__ import annotations

import ctypes
from typing import NamedTuple

from .. import capi
from ..constants import Q77_ERR_CAL_STORE, Q77_MODEL_7746
from ..errors import Q77Error, check
from ..transaction import Transaction
from .base import Module

CHANNELS = 4
OUT_OF_RANGE = 1e100  # the calibrated value of a sample above the range; below it, -OUT_OF_RANGE


class Samples(NamedTuple):
    words: list[int]  # the four channels' sample words
    counters: list[int]  # their conversion counters (one byte, wrapping)


class Calibration(NamedTuple):
    offset: float
    scale: float
    tare: float


def fraction(word: int) -> float | None:
    """A sample word's fraction of the range, about -1..1; None above or below the range."""
    range_bits = word & 0x30000000
    if range_bits in (0, 0x30000000):
        return None
    shifted = ctypes.c_int32((word << 3) & 0xFFFFFFFF).value
    return shifted / 2147483647


class Strain7746(Module):
    MODELS = (Q77_MODEL_7746,)

    def __init__(self, mm, port: int, *, restore: bool = True):
        super().__init__(mm, port)
        # Per channel: whether a saved calibration was loaded (False: none saved, defaults kept).
        self.restored = [False] * CHANNELS
        if restore:
            for channel in range(CHANNELS):
                self.restored[channel] = self.restore_calibration(channel)

    def _where(self, what: str, channel: int) -> str:
        return f"{self.mm.address} port {self.port} channel {channel}: {what}"

    def _channel(self, channel: int) -> None:
        if not 0 <= channel < CHANNELS:
            raise ValueError(f"channel {channel}: the 7746 has channels 0..{CHANNELS - 1}")

    # -- scheduled actions ---------------------------------------------------
    def set_mode(self, channel: int, mode: int, tx: Transaction | None = None):
        """The channel's mode word (bits 20..23: the conversion rate); restarts its conversion count."""
        self._channel(channel)
        return self._do(tx, lambda t: t.append("Q77_Sched7746_SetMode", self.port, channel, mode))

    def set_excitation(self, bits: int, tx: Transaction | None = None):
        """The bridge excitations, 2 bits per channel (0: 1.25 V, 1: 2 V, 2: 3 V, 3: 5 V)."""
        return self._do(tx, lambda t: t.append("Q77_Sched7746_SetVoltages", self.port, bits))

    def read_samples(self, tx: Transaction | None = None):
        """The raw sample words and conversion counters of the four channels."""
        def build(t: Transaction):
            words, counters = t.buffer(ctypes.c_int32, CHANNELS), t.buffer(ctypes.c_uint8, CHANNELS)
            t.append("Q77_Sched7746_GetValues", self.port, words, counters)
            return t.later(lambda: Samples([w & 0xFFFFFFFF for w in words], list(counters)))
        return self._do(tx, build)

    def refresh(self, tx: Transaction | None = None):
        """Reads the samples into the library's state for value()."""
        return self._do(tx, lambda t: t.append("Q77_Sched7746_RefreshData", self.port))

    # -- host-side values ----------------------------------------------------
    def value(self, channel: int) -> float:
        """The channel's calibrated value in the latest refresh (+-1e100 out of range)."""
        self._channel(channel)
        return capi.Q77_7746_GetCalibratedValue(self.mm.hbd, self.port, channel, None)

    def read_values(self) -> list[float]:
        """Refreshes, then the four calibrated values."""
        self.refresh()
        return [self.value(c) for c in range(CHANNELS)]

    def conversions(self, channel: int) -> int:
        """Conversions of the channel seen since its mode was set, as of the latest value()."""
        self._channel(channel)
        total = ctypes.c_int32()
        capi.Q77_7746_GetCalibratedValue(self.mm.hbd, self.port, channel, ctypes.byref(total))
        return total.value

    def calibration(self, channel: int) -> Calibration:
        self._channel(channel)
        h, p = self.mm.hbd, self.port
        return Calibration(capi.Q77_7746_GetOffset(h, p, channel), capi.Q77_7746_GetScale(h, p, channel),
                           capi.Q77_7746_GetTare(h, p, channel))

    def set_calibration(self, channel: int, offset: float, scale: float, tare: float) -> None:
        check(capi.Q77_7746_SetCalibrations(self.mm.hbd, self.port, channel, offset, scale, tare),
              self._where("set the calibration", channel))

    # -- calibration routines (each runs its own transactions) ---------------
    def register_zero(self, channel: int, samples: int = 8, timeout_ms: int | None = None) -> float:
        """Offset := the mean fraction of samples new conversions; returns it."""
        check(capi.Q77_7746_RegisterZero(self.mm.hbd, self.port, self._timeout(timeout_ms), channel, samples),
              self._where("register the zero", channel))
        return self.calibration(channel).offset

    def register_span(self, channel: int, span: float, samples: int = 8, timeout_ms: int | None = None) -> float:
        """Scale := span / (mean fraction - offset): the present load reads span; returns the scale."""
        check(capi.Q77_7746_RegisterSpan(self.mm.hbd, self.port, self._timeout(timeout_ms), channel, samples, span),
              self._where("register the span", channel))
        return self.calibration(channel).scale

    def register_tare(self, channel: int, samples: int = 8, timeout_ms: int | None = None) -> float:
        """Tare := the present calibrated load, so that it reads 0 from now on; returns it."""
        check(capi.Q77_7746_RegisterTare(self.mm.hbd, self.port, self._timeout(timeout_ms), channel, samples),
              self._where("register the tare", channel))
        return self.calibration(channel).tare

    def save_calibration(self, channel: int, timeout_ms: int | None = None) -> None:
        """Writes the channel's offset and scale to the module's EEPROM."""
        check(capi.Q77_7746_SaveCalibrations(self.mm.hbd, self.port, self._timeout(timeout_ms), channel),
              self._where("save the calibration", channel))

    def restore_calibration(self, channel: int, timeout_ms: int | None = None) -> bool:
        """Loads the channel's offset and scale from the EEPROM.

        False when no valid record is saved there (an erased EEPROM, a bad
        checksum): the channel keeps what it had. A failed EEPROM access raises.
        """
        status = capi.Q77_7746_RestoreCalibrations(self.mm.hbd, self.port, self._timeout(timeout_ms), channel)
        if status == Q77_ERR_CAL_STORE:
            return False
        if status != 0:
            raise Q77Error(self._where("restore the calibration", channel), status)
        return True

    def _timeout(self, timeout_ms: int | None) -> int:
        return self.mm.timeout_ms if timeout_ms is None else timeout_ms
