"""q7700: the 7700 I/O system's library from Python.

    import q7700
    with q7700.Driver() as driver, driver.open_mm("127.0.0.2") as mm:
        mm.attach()                      # or mm.register(): runs the init routines
        relay = q7700.Relay7785(mm, 7)
        relay.set_outputs(0x81)

q7700.capi holds every export of the C library as a typed ctypes function;
the classes here wrap them. Failures raise the Q77Error subclass of their
kind (q7700.errors has the table); q7700.aio has asyncio versions of the
transactions; q7700.testing is a pytest plugin that starts simulated racks.
"""
from .constants import *  # noqa: F401,F403 - the header's names
from .constants import Q77_VERSION_MAJOR, Q77_VERSION_MINOR, Q77_VERSION_PATCH
from .driver import Driver, Mm, Statistics, firmware_text
from .errors import (ArgumentError, ComRejectedError, CommFlagError, ModuleFlagError, ModuleMissingError,
                     OfflineError, OpenError, Q77Error, Q77TimeoutError, ResetFlagError, ResponseError, SendError,
                     StaleValueError, WrongModuleError, answered, status_class, status_port, status_text)
from .modules import (Analog7741, BitImage, ComPort, Counter7762, Counter7768, Digital7723, Digital7727,
                      Digital7729, InputType, Module, Relay7785, Strain7746)
from .modules.counter import CommonControl, Counts
from .modules.strain import Calibration, Samples
from .transaction import Pending, Transaction

# The header's version macros (constants.py is checked against them).
__version__ = f"{Q77_VERSION_MAJOR}.{Q77_VERSION_MINOR}.{Q77_VERSION_PATCH}"

__all__ = [
    "Analog7741", "ArgumentError", "BitImage", "Calibration", "ComPort", "ComRejectedError", "CommFlagError",
    "CommonControl", "Counter7762", "Counter7768", "Counts", "Digital7723", "Digital7727", "Digital7729", "Driver",
    "InputType", "Mm", "Module", "ModuleFlagError", "ModuleMissingError", "OfflineError", "OpenError", "Pending",
    "Q77Error", "Q77TimeoutError", "Relay7785", "ResetFlagError", "ResponseError", "Samples", "SendError",
    "StaleValueError", "Statistics", "Strain7746", "Transaction", "WrongModuleError", "answered", "firmware_text",
    "status_class", "status_port", "status_text",
] + [name for name in dir() if name.startswith("Q77_")]
