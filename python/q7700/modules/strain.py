"""The strain-gauge module 7746: four bridge channels, 0..3, with zero, span and tare.

A channel's calibrated value is (fraction - offset) * scale - tare, the
fraction about -1..1 of the converter's range. Registering a module resets
every channel to offset 0, scale 1, tare 0; a Strain7746 therefore loads the
offset and scale saved in the module's EEPROM when it is created.
"""
from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, NamedTuple, overload

from .. import _checks, capi
from ..constants import Q77_ERR_CAL_STORE, Q77_MODEL_7746
from ..errors import check, error_for
from ..transaction import Pending, Transaction
from .base import Module

if TYPE_CHECKING:
    from ..driver import Mm

CHANNELS = 4
OUT_OF_RANGE = 1e100  # the calibrated value of a sample above the range; below it, -OUT_OF_RANGE


class Samples(NamedTuple):
    """Raw samples of the four channels."""
    words: list[int]  # the four channels' sample words
    counters: list[int]  # their conversion counters (one byte, wrapping)


class Calibration(NamedTuple):
    """A channel's calibration: value = (fraction - offset) * scale - tare."""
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
    """The 7746. restore=False keeps the library's calibrations instead of loading the saved ones."""

    MODELS = (Q77_MODEL_7746,)

    def __init__(self, mm: Mm, port: int, *, restore: bool = True) -> None:
        super().__init__(mm, port)
        # Per channel: whether a saved calibration was loaded (False: none saved, defaults kept).
        self.restored = [False] * CHANNELS
        if restore:
            for channel in range(CHANNELS):
                self.restored[channel] = self.restore_calibration(channel)

    def _on(self, what: str, channel: int) -> str:
        return f"{self.mm.address} port {self.port} channel {channel}: {what}"

    def _channel(self, channel: int, what: str = "channel") -> int:
        return _checks.channel(channel, CHANNELS, self._on(what, channel))

    # -- scheduled actions ---------------------------------------------------
    def set_mode(self, channel: int, mode: int, tx: Transaction | None = None) -> None:
        """The channel's mode word (bits 20..23: the conversion rate); restarts its conversion count."""
        self._channel(channel, "set the mode")
        _checks.in_range(mode, 0, 0xFFFFFFFF, self._on("set the mode", channel), "mode")
        self._write(tx, lambda t: t.append("Q77_Sched7746_SetMode", self.port, channel, mode))

    def set_excitation(self, bits: int, tx: Transaction | None = None) -> None:
        """The bridge excitations, 2 bits per channel (0: 1.25 V, 1: 2 V, 2: 3 V, 3: 5 V)."""
        _checks.in_range(bits, 0, 0xFF, self._where("set the excitation"), "bits")
        self._write(tx, lambda t: t.append("Q77_Sched7746_SetVoltages", self.port, bits))

    @overload
    def samples(self, tx: None = None) -> Samples: ...
    @overload
    def samples(self, tx: Transaction) -> Pending[Samples]: ...

    def samples(self, tx: Transaction | None = None) -> Samples | Pending[Samples]:
        """The raw sample words and conversion counters of the four channels."""
        def build(t: Transaction) -> Pending[Samples]:
            words, counters = t.buffer(ctypes.c_int32, CHANNELS), t.buffer(ctypes.c_uint8, CHANNELS)
            t.append("Q77_Sched7746_GetValues", self.port, words, counters)
            return t.later(lambda: Samples([w & 0xFFFFFFFF for w in words], [int(c) for c in counters]))
        return self._read(tx, build)

    def refresh(self, tx: Transaction | None = None) -> None:
        """Reads the samples into the library's state for latest_value()."""
        self._write(tx, lambda t: t.append("Q77_Sched7746_RefreshData", self.port))

    # -- host-side values ----------------------------------------------------
    def latest_value(self, channel: int) -> float:
        """The channel's calibrated value in the latest refresh (+-1e100 out of range); nothing is sent."""
        self._channel(channel)
        value: float = capi.Q77_7746_GetCalibratedValue(self.mm.hbd, self.port, channel, None)
        return value

    def value(self, channel: int) -> float:
        """Refreshes, then the channel's calibrated value."""
        self._channel(channel)
        self.refresh()
        return self.latest_value(channel)

    def values(self) -> list[float]:
        """Refreshes, then the four calibrated values."""
        self.refresh()
        return [self.latest_value(c) for c in range(CHANNELS)]

    def conversions(self, channel: int) -> int:
        """Conversions of the channel seen since its mode was set, as of the latest refresh."""
        self._channel(channel)
        total = ctypes.c_int32()
        capi.Q77_7746_GetCalibratedValue(self.mm.hbd, self.port, channel, ctypes.byref(total))
        return total.value

    def calibration(self, channel: int) -> Calibration:
        """The channel's offset, scale and tare as the library holds them."""
        self._channel(channel)
        h, p = self.mm.hbd, self.port
        return Calibration(capi.Q77_7746_GetOffset(h, p, channel), capi.Q77_7746_GetScale(h, p, channel),
                           capi.Q77_7746_GetTare(h, p, channel))

    def set_calibration(self, channel: int, offset: float, scale: float, tare: float) -> None:
        """Sets the channel's calibration in the library (NaN is refused); save_calibration() stores it."""
        what = self._on("set the calibration", channel)
        self._channel(channel, "set the calibration")
        values = [_checks.finite(v, what, name) for v, name in ((offset, "offset"), (scale, "scale"), (tare, "tare"))]
        check(capi.Q77_7746_SetCalibrations(self.mm.hbd, self.port, channel, *values), what)

    # -- calibration routines (each runs its own transactions) ---------------
    def register_zero(self, channel: int, samples: int = 8, timeout: float | None = None) -> float:
        """Offset := the mean fraction of samples new conversions; returns it."""
        what = self._on("register the zero", channel)
        self._routine_args(channel, samples, what)
        check(capi.Q77_7746_RegisterZero(self.mm.hbd, self.port, self._timeout(timeout), channel, samples), what)
        return self.calibration(channel).offset

    def register_span(self, channel: int, span: float, samples: int = 8, timeout: float | None = None) -> float:
        """Scale := span / (mean fraction - offset): the present load reads span; returns the scale."""
        what = self._on("register the span", channel)
        self._routine_args(channel, samples, what)
        value = _checks.finite(span, what, "span")
        check(capi.Q77_7746_RegisterSpan(self.mm.hbd, self.port, self._timeout(timeout), channel, samples, value),
              what)
        return self.calibration(channel).scale

    def register_tare(self, channel: int, samples: int = 8, timeout: float | None = None) -> float:
        """Tare := the present calibrated load, so that it reads 0 from now on; returns it."""
        what = self._on("register the tare", channel)
        self._routine_args(channel, samples, what)
        check(capi.Q77_7746_RegisterTare(self.mm.hbd, self.port, self._timeout(timeout), channel, samples), what)
        return self.calibration(channel).tare

    def save_calibration(self, channel: int, timeout: float | None = None) -> None:
        """Writes the channel's offset and scale to the module's EEPROM."""
        what = self._on("save the calibration", channel)
        self._channel(channel, "save the calibration")
        check(capi.Q77_7746_SaveCalibrations(self.mm.hbd, self.port, self._timeout(timeout), channel), what,
              calibration_store=True)

    def restore_calibration(self, channel: int, timeout: float | None = None) -> bool:
        """Loads the channel's offset and scale from the EEPROM.

        False when no valid record is saved there (an erased EEPROM, a bad
        checksum): the channel keeps what it had. A failed EEPROM access raises.
        """
        self._channel(channel, "restore the calibration")
        status = capi.Q77_7746_RestoreCalibrations(self.mm.hbd, self.port, self._timeout(timeout), channel)
        if status == Q77_ERR_CAL_STORE:
            return False
        if status != 0:
            raise error_for(self._on("restore the calibration", channel), status, calibration_store=True)
        return True

    def _routine_args(self, channel: int, samples: int, what: str) -> None:
        _checks.channel(channel, CHANNELS, what)
        _checks.in_range(samples, 1, 0xFFFFFFFF, what, "samples")

    def _timeout(self, timeout: float | None) -> int:
        return self.mm.timeout_ms if timeout is None else _checks.milliseconds(timeout)
