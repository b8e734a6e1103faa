"""The analog I/O module 7741: 16 inputs (volts, counts or thermocouple temperatures), up to 8 outputs."""
from __future__ import annotations

import ctypes
import enum
from typing import TYPE_CHECKING, Iterable, Literal, overload

from .. import _checks, capi
from ..constants import Q77_7741_ALL_CHANNELS, Q77_MODEL_7741
from ..errors import ArgumentError, StaleValueError, check
from ..transaction import Pending, Transaction
from .base import Module

if TYPE_CHECKING:
    from ..driver import Mm

INPUTS = 16
OUTPUTS = 8

ColdJunction = Literal["exact", "additive"]


class InputType(enum.IntEnum):
    """Input type codes: what an input's reading means."""
    BINARY_LG = 0  # counts of 10 V / 32768 on the 10 V range
    BINARY_HG = 1  # the same counts on the 100 mV range
    RANGE_10V = 2  # volts
    RANGE_100MV = 3  # volts
    TC_B = 4  # thermocouples: temperatures
    TC_C = 5
    TC_E = 6
    TC_J = 7
    TC_K = 8
    TC_N = 9
    TC_R = 10
    TC_S = 11
    TC_T = 12


def _input_type(value: int, what: str) -> InputType:
    _checks.in_range(int(value), 0, len(InputType) - 1, what, "input type")
    return InputType(int(value))


class Analog7741(Module):
    """The 7741. Thermocouples are converted with the exact cold-junction method (the junction's
    emf added before the table lookup) unless cold_junction="additive" (the junction's temperature
    added after it, the library's own default; a few degrees apart at -40 or 500 degrees C).

    The first input read of an object also reads the module's calibration, in the same
    transaction and before the inputs: until then the library converts with placeholders.
    Every input read also reads the module's ranges: when they no longer match the input
    types this object set (another program changed them, or the module was reset), the read
    raises StaleValueError instead of returning values converted for the wrong types; a reset
    module raises ResetFlagError. set_input_types() again (and clear the reset flag) to go on.
    """

    MODELS = (Q77_MODEL_7741,)

    def __init__(self, mm: Mm, port: int, *, cold_junction: ColdJunction = "exact") -> None:
        super().__init__(mm, port)
        self._calibration: Transaction | None = None  # the transaction that read it last
        self._types: list[InputType] | None = None  # what this object set, or first saw
        self._exact = _exactness(cold_junction)

    def module_was_reset(self) -> None:
        """A reset (or swapped) module may hold another calibration: the next read takes it again."""
        self._calibration = None

    @property
    def calibrated(self) -> bool:
        """Whether the module's calibration has been read (or is being read in a pending transaction)."""
        t = self._calibration
        return t is not None and (not t.executed or t.status == 0)

    @property
    def cold_junction(self) -> ColdJunction:
        """The cold-junction method of this object's thermocouple readings."""
        return "exact" if self._exact else "additive"

    @cold_junction.setter
    def cold_junction(self, method: ColdJunction) -> None:
        self._exact = _exactness(method)

    @overload
    def input_types(self, tx: None = None) -> list[InputType]: ...
    @overload
    def input_types(self, tx: Transaction) -> Pending[list[InputType]]: ...

    def input_types(self, tx: Transaction | None = None) -> list[InputType] | Pending[list[InputType]]:
        """The 16 input types the library holds (all BINARY_LG when the module's ranges disagree)."""
        return self._read(tx, lambda t: t.reads("Q77_Sched7741_GetAinTypes", (self.port,), ctypes.c_uint8, INPUTS,
                                                _types_of))

    def set_input_types(self, types: Iterable[int], tx: Transaction | None = None) -> None:
        """Sets the 16 input types (InputType values)."""
        what = self._where("set the input types")
        checked = [_input_type(v, what) for v in types]
        if len(checked) != INPUTS:
            raise ArgumentError(what, 0xD03, text=f"{len(checked)} input types: the 7741 has {INPUTS}")
        array = (ctypes.c_uint8 * INPUTS)(*checked)
        self._write(tx, lambda t: t.append("Q77_Sched7741_SetAinTypes", self.port, t.keep(array)))
        self._types = checked

    def set_input_type(self, channel: int, kind: InputType) -> None:
        """Changes one input's type, keeping the others as this object set them (or as the library holds them)."""
        _checks.channel(channel, INPUTS, self._where("input"))
        types = list(self._types) if self._types is not None else self.input_types()
        types[channel] = _input_type(kind, self._where("set an input type"))
        self.set_input_types(types)

    @overload
    def calibration_words(self, tx: None = None) -> list[int]: ...
    @overload
    def calibration_words(self, tx: Transaction) -> Pending[list[int]]: ...

    def calibration_words(self, tx: Transaction | None = None) -> list[int] | Pending[list[int]]:
        """Reads the calibration words (8 or 12 by firmware) and lets the library rescale with them."""
        def build(t: Transaction) -> Pending[list[int]]:
            words = t.buffer(ctypes.c_int16, 12)
            t.append("Q77_Sched7741_GetCalData", self.port, words)
            self._calibration = t
            return t.later(lambda: [int(w) for w in words])
        return self._read(tx, build)

    @overload
    def inputs(self, tx: None = None) -> list[float]: ...
    @overload
    def inputs(self, tx: Transaction) -> Pending[list[float]]: ...

    def inputs(self, tx: Transaction | None = None) -> list[float] | Pending[list[float]]:
        """The 16 inputs as volts, counts or temperatures, by each input's type.

        StaleValueError when the module's ranges no longer match the types.
        """
        def build(t: Transaction) -> Pending[list[float]]:
            if not self.calibrated:
                self.calibration_words(tx=t)
            # Host-side only, nothing is sent: a later registration would put the library's default back.
            t.append("Q77_Sched7741_SetColdJunctionMode", self.port, Q77_7741_ALL_CHANNELS, int(self._exact))
            types = t.reads("Q77_Sched7741_GetAinTypes", (self.port,), ctypes.c_uint8, INPUTS, _types_of)
            values = t.reads("Q77_Sched7741_GetAins", (self.port,), ctypes.c_double, INPUTS, _floats, after=(1,))
            return t.later(lambda: self._checked(types.value, values.value))
        return self._read(tx, build)

    def _checked(self, types: list[InputType], values: list[float]) -> list[float]:
        if self._types is None:
            self._types = types
        elif types != self._types:
            error = StaleValueError(
                self._where("read the inputs"),
                text="the module's input ranges no longer match the input types set (another program or a "
                     "module reset changed them); set the input types again")
            error.values = values  # type: ignore[attr-defined]  # what was read, for inspection only
            raise error
        return values

    def input(self, channel: int) -> float:
        """One input (the whole set is read)."""
        _checks.channel(channel, INPUTS, self._where("input"))
        return self.inputs()[channel]

    def set_temperature_units(self, fahrenheit: bool, tx: Transaction | None = None) -> None:
        """Degrees F (or C) for the temperatures of later reads; nothing is sent."""
        self._write(tx, lambda t: t.append("Q77_Sched7741_SetTempUnits", self.port, int(fahrenheit)))

    def set_line_frequency(self, code: int, tx: Transaction | None = None) -> None:
        """The mains-frequency code, 0 or 1."""
        _checks.in_range(code, 0, 1, self._where("set the line frequency"), "code")
        self._write(tx, lambda t: t.append("Q77_Sched7741_SetLineFreq", self.port, code))

    def set_output(self, channel: int, volts: float, tx: Transaction | None = None) -> None:
        """Drives an output to volts (clamped by the library to the DAC's range; NaN is refused)."""
        what = self._where("set an output")
        _checks.channel(channel, OUTPUTS, what)
        value = _checks.finite(volts, what, "volts")
        self._write(tx, lambda t: t.append("Q77_Sched7741_SetAout", self.port, channel, value))

    @overload
    def output(self, channel: int, tx: None = None) -> float: ...
    @overload
    def output(self, channel: int, tx: Transaction) -> Pending[float]: ...

    def output(self, channel: int, tx: Transaction | None = None) -> float | Pending[float]:
        """An output read back from its DAC code, in volts."""
        _checks.channel(channel, OUTPUTS, self._where("output"))
        return self._read(tx, lambda t: t.reads("Q77_Sched7741_GetAout", (self.port, channel), ctypes.c_double, 1,
                                                _first_float))

    @overload
    def eeprom_byte(self, address: int, tx: None = None) -> int: ...
    @overload
    def eeprom_byte(self, address: int, tx: Transaction) -> Pending[int]: ...

    def eeprom_byte(self, address: int, tx: Transaction | None = None) -> int | Pending[int]:
        """One byte of the calibration EEPROM."""
        _checks.in_range(address, 0, 255, self._where("read the EEPROM"), "address")
        return self._read(tx, lambda t: t.reads("Q77_Sched7741_ReadEeprom", (self.port, address), ctypes.c_uint8, 1,
                                                lambda b: int(b[0])))

    def set_eeprom_byte(self, address: int, value: int) -> None:
        """Writes one EEPROM byte; the library uses the new image after the next attach or registration."""
        what = self._where(f"write EEPROM byte {address}")
        _checks.in_range(address, 0, 255, what, "address")
        _checks.in_range(value, 0, 255, what, "value")
        check(capi.Q77_7741_WriteEeprom(self.mm.hbd, self.port, self.mm.timeout_ms, address, value, self.mm.retries),
              what)

    def adc_volts(self, raw: int, range_100mv: bool = False) -> float:
        """Volts of a raw ADC reading on the 10 V (or 100 mV) range, with the module's calibration."""
        _checks.in_range(raw, -32768, 32767, self._where("correct an ADC reading"), "raw")
        volts: float = capi.Q77_7741_AdcCorrect(self.mm.hbd, self.port, raw, int(range_100mv))
        return volts


def _exactness(method: str) -> bool:
    if method not in ("exact", "additive"):
        raise ArgumentError("cold-junction method", 0xD03, text=f"{method!r} is not 'exact' or 'additive'")
    return method == "exact"


def _types_of(array: ctypes.Array[ctypes.c_uint8]) -> list[InputType]:
    return [InputType(v) for v in array]


def _floats(array: ctypes.Array[ctypes.c_double]) -> list[float]:
    return [float(v) for v in array]


def _first_float(array: ctypes.Array[ctypes.c_double]) -> float:
    value: float = array[0]
    return value
