"""One class per IOM model, and the lookup by the model registered at a port."""
from __future__ import annotations

from ..constants import Q77_ERR_NO_IOM
from ..errors import Q77Error
from .analog import Analog7741, InputType
from .base import Module
from .com import ComPort
from .counter import Counter7762, Counter7768
from .digital import Digital7723, Digital7727, Digital7729
from .relay import Relay7785
from .strain import Strain7746

MODEL_CLASSES: dict[int, type[Module]] = {
    cls.MODELS[0]: cls
    for cls in (Analog7741, Digital7723, Digital7727, Digital7729, Strain7746, Counter7762, Counter7768, Relay7785)
}


def module_for(mm, port: int) -> Module:
    """The object for the model registered at port."""
    found = mm.model(port)
    cls = MODEL_CLASSES.get(found)
    if cls is None:
        # An empty port, or a product ID the library knows no model for.
        raise Q77Error(f"{mm.address} port {port}: model {found}", Q77_ERR_NO_IOM + port)
    return cls(mm, port)


__all__ = ["Analog7741", "ComPort", "Counter7762", "Counter7768", "Digital7723", "Digital7727", "Digital7729",
           "InputType", "MODEL_CLASSES", "Module", "Relay7785", "Strain7746", "module_for"]
