"""The analog I/O module 7741: 16 inputs (volts, counts or thermocouple temperatures), up to 8 outputs."""
from __future__ import annotations

import ctypes
import enum

from .. import capi
from ..constants import Q77_7741_ALL_CHANNELS, Q77_MODEL_7741
from ..errors import check
from ..transaction import Transaction
from .base import Module

INPUTS = 16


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


class Analog7741(Module):
    """The first input read of an object also reads the module's calibration, in the same
    transaction and before the inputs: until then the library converts with placeholders."""

    MODELS = (Q77_MODEL_7741,)

    def __init__(self, mm, port: int):
        super().__init__(mm, port)
        self._calibration: Transaction | None = None  # the transaction that read it last

    @property
    def calibrated(self) -> bool:
        t = self._calibration
        return t is not None and (not t.executed or t.status == 0)

    def input_types(self, tx: Transaction | None = None):
        """The 16 input types the library holds (all BINARY_LG when the module's ranges disagree)."""
        return self._do(tx, lambda t: t.reads("Q77_Sched7741_GetAinTypes", (self.port,), ctypes.c_uint8, INPUTS,
                                              lambda b: [InputType(v) for v in b]))

    def set_input_types(self, types, tx: Transaction | None = None):
        types = [int(InputType(v)) for v in types]
        if len(types) != INPUTS:
            raise ValueError(f"{len(types)} input types: the 7741 has {INPUTS} inputs")
        array = (ctypes.c_uint8 * INPUTS)(*types)
        return self._do(tx, lambda t: t.append("Q77_Sched7741_SetAinTypes", self.port, t.keep(array)))

    def set_input_type(self, channel: int, kind: InputType) -> None:
        """Changes one input's type, keeping the others."""
        types = self.input_types()
        types[channel] = InputType(kind)
        self.set_input_types(types)

    def read_calibration(self, tx: Transaction | None = None):
        """Reads the calibration words (8 or 12 by firmware) and lets the library rescale with them."""
        def build(t: Transaction):
            words = t.buffer(ctypes.c_int16, 12)
            t.append("Q77_Sched7741_GetCalData", self.port, words)
            self._calibration = t
            return t.later(lambda: list(words))
        return self._do(tx, build)

    def read_inputs(self, tx: Transaction | None = None):
        """The 16 inputs as volts, counts or temperatures, by each input's type."""
        def build(t: Transaction):
            if not self.calibrated:
                self.read_calibration(tx=t)
            return t.reads("Q77_Sched7741_GetAins", (self.port,), ctypes.c_double, INPUTS, list,
                           after=(1,))
        return self._do(tx, build)

    def read_input(self, channel: int) -> float:
        return self.read_inputs()[channel]

    def set_temperature_units(self, fahrenheit: bool, tx: Transaction | None = None):
        """Degrees F (or C) for the temperatures of later reads."""
        return self._do(tx, lambda t: t.append("Q77_Sched7741_SetTempUnits", self.port, int(fahrenheit)))

    def set_cold_junction_mode(self, exact: bool, channel: int = Q77_7741_ALL_CHANNELS,
                               tx: Transaction | None = None):
        """exact: the cold junction's emf is added before the table lookup; else its temperature after it."""
        return self._do(tx, lambda t: t.append("Q77_Sched7741_SetColdJunctionMode", self.port, channel, int(exact)))

    def set_line_frequency(self, code: int, tx: Transaction | None = None):
        """The mains-frequency code, 0 or 1."""
        return self._do(tx, lambda t: t.append("Q77_Sched7741_SetLineFreq", self.port, code))

    def set_output(self, channel: int, volts: float, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.append("Q77_Sched7741_SetAout", self.port, channel, volts))

    def output(self, channel: int, tx: Transaction | None = None):
        """An output read back from its DAC code, in volts."""
        return self._do(tx, lambda t: t.reads("Q77_Sched7741_GetAout", (self.port, channel), ctypes.c_double, 1,
                                              lambda b: b[0]))

    def read_eeprom(self, address: int, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.reads("Q77_Sched7741_ReadEeprom", (self.port, address), ctypes.c_uint8, 1,
                                              lambda b: b[0]))

    def write_eeprom(self, address: int, value: int) -> None:
        """Writes one EEPROM byte; the library uses the new image after the next registration."""
        check(capi.Q77_7741_WriteEeprom(self.mm.hbd, self.port, self.mm.timeout_ms, address, value, self.mm.retries),
              f"{self.mm.address} port {self.port}: write EEPROM byte {address}")

    def adc_volts(self, raw: int, range_100mv: bool = False) -> float:
        """Volts of a raw ADC reading on the 10 V (or 100 mV) range, with the module's calibration."""
        return capi.Q77_7741_AdcCorrect(self.mm.hbd, self.port, raw, int(range_100mv))
