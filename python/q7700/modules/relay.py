"""The relay module 7785: 8 relays and an input register, bit n for relay or input n."""
from __future__ import annotations

from ..constants import Q77_MODEL_7785
from .digital import BitImage


class Relay7785(BitImage):
    """Relays are its outputs: set_outputs(bits), set_output(channel, on), outputs(); inputs() reads
    its input register."""
    MODELS = (Q77_MODEL_7785,)
    CHANNELS, PREFIX = 8, "7785"
    RELAYS = 8
