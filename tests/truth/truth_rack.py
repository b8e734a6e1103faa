"""The rack the cross-tool checks read, and what its physics says each channel must show.

The default rack with every noise source off, so each reading has one right
value: the simulator's own settings give the truth, never a tool.
"""
from __future__ import annotations

import re
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parents[2]
DEFAULT_RACK = SOURCE_ROOT / "sim" / "racks" / "default.toml"

ANALOG_PORT, DIGITAL_PORT, STRAIN_PORT, COUNTER_PORT, RELAY_PORT = 0, 3, 4, 5, 7

# Forced on the 7729's inputs at start; forced inputs survive resets and power cycles.
DIGITAL_INPUTS = 0xC35A
RELAYS_SET = 0x81
AOUT_SET = 2.5

# The 7746's channel 0: (zero offset + sensitivity * load / rated) mV/V at the power-on
# 3 V excitation, against the converter's fixed +-25 mV full scale.
CELL_FRACTION = (0.02 + 2.0 * 12.5 / 100.0) * 3.0 / 25.0
CELL_LOAD_KG = 12.5
# The bridge's calibration for that cell: kg = (fraction - offset) * scale.
CELL_SCALE, CELL_OFFSET = 100.0 / (2.0 * 0.12), 0.02 * 0.12

# The 7762's channel 1 counts a 1 kHz signal (mode 0: rising edges of A).
COUNTER_CHANNEL = 1

# Channel name -> (truth, tolerance) for the channels whose truth never changes.
FIXED_TRUTH = {
    "tc_K": (500.0, 0.5),
    "tc_J": (150.0, 0.5),
    "tc_T": (-40.0, 0.5),
    "volts": (1.234567, 0.002),
}
AOUT_TOLERANCE = 0.005
CELL_FRACTION_TOLERANCE = 2e-4
CELL_KG_TOLERANCE = 0.05

CHANNELS = ("tc_K", "tc_J", "tc_T", "volts", "aout0", "din", "relays", "cell", "counter")


def quiet_rack() -> str:
    """The default rack's text with the 7741's and the 7746's noise switched off."""
    text = DEFAULT_RACK.read_text()
    text, analog = re.subn(r'board_temp = "25.0" \}', 'board_temp = "25.0", noise = "0" }', text)
    text, strain = re.subn(r"noise_uv = [0-9.]+", "noise_uv = 0", text)
    if analog != 1 or strain != 1:
        raise ValueError(f"{DEFAULT_RACK} no longer has the settings the truth test switches off")
    return text
