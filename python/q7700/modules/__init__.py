"""One class per IOM model, and the lookup by the model bound at a port."""
from __future__ import annotations

from typing import TYPE_CHECKING

from ..constants import Q77_ERR_NO_IOM
from ..errors import error_for
from .analog import Analog7741, InputType
from .base import Module
from .com import ComPort
from .counter import Counter7762, Counter7768
from .digital import BitImage, Digital7723, Digital7727, Digital7729
from .relay import Relay7785
from .strain import Strain7746

if TYPE_CHECKING:
    from ..driver import Mm

_CLASSES: tuple[type[Module], ...] = (Analog7741, Digital7723, Digital7727, Digital7729, Strain7746, Counter7762,
                                      Counter7768, Relay7785)
MODEL_CLASSES: dict[int, type[Module]] = {cls.MODELS[0]: cls for cls in _CLASSES}


def module_for(mm: Mm, port: int) -> Module:
    """The object for the model bound at port."""
    found = mm.model(port)
    cls = MODEL_CLASSES.get(found)
    if cls is None:
        # An empty port, or a product ID the library knows no model for.
        raise error_for(f"{mm.address} port {port}: model {found}", Q77_ERR_NO_IOM + port)
    return cls(mm, port)


__all__ = ["Analog7741", "BitImage", "ComPort", "Counter7762", "Counter7768", "Digital7723", "Digital7727",
           "Digital7729", "InputType", "MODEL_CLASSES", "Module", "Relay7785", "Strain7746", "module_for"]
