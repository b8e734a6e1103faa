"""The relay module 7785: 8 relays and an input register, bit n for relay or input n."""
from __future__ import annotations

import ctypes

from ..constants import Q77_MODEL_7785
from ..transaction import Transaction
from .base import Module, bits_of, image_of

U8 = ctypes.c_uint8


class Relay7785(Module):
    MODELS = (Q77_MODEL_7785,)
    RELAYS = 8

    def inputs(self, tx: Transaction | None = None):
        return self._do(tx, lambda t: t.reads("Q77_Sched7785_GetInputs", (self.port,), U8, 1, bits_of))

    def outputs(self, tx: Transaction | None = None):
        """The relay states, relay n in bit n."""
        return self._do(tx, lambda t: t.reads("Q77_Sched7785_GetOutputs", (self.port,), U8, 1, bits_of))

    def set_outputs(self, bits: int, tx: Transaction | None = None):
        """Switches relay n on where bit n is set, and every other one off."""
        image = image_of(bits, 1, U8)
        return self._do(tx, lambda t: t.append("Q77_Sched7785_SetOutputs", self.port, t.keep(image)))

    def switch(self, relay: int, on: bool) -> None:
        """Switches one relay, leaving the others as they are."""
        if not 0 <= relay < self.RELAYS:
            raise ValueError(f"relay {relay}: the 7785 has relays 0..{self.RELAYS - 1}")
        bits = self.outputs()
        self.set_outputs(bits | (1 << relay) if on else bits & ~(1 << relay))
