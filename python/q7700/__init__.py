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
# Names re-exported for type checkers: the 'X as X' form.
from .driver import (
    Driver as Driver, Mm as Mm, Statistics as Statistics, firmware_text as firmware_text)
from .errors import (
    ArgumentError as ArgumentError, ComRejectedError as ComRejectedError, CommFlagError as CommFlagError,
    ModuleFlagError as ModuleFlagError, ModuleMissingError as ModuleMissingError, OfflineError as OfflineError,
    OpenError as OpenError, Q77Error as Q77Error, Q77TimeoutError as Q77TimeoutError,
    ResetFlagError as ResetFlagError, ResponseError as ResponseError, SendError as SendError,
    StaleValueError as StaleValueError, WrongModuleError as WrongModuleError, answered as answered,
    status_class as status_class, status_port as status_port, status_text as status_text)
from .modules import (
    Analog7741 as Analog7741, BitImage as BitImage, ComPort as ComPort, Counter7762 as Counter7762,
    Counter7768 as Counter7768, Digital7723 as Digital7723, Digital7727 as Digital7727, Digital7729 as Digital7729,
    InputType as InputType, Module as Module, Relay7785 as Relay7785, Strain7746 as Strain7746)
from .modules.counter import (
    CommonControl as CommonControl, Counts as Counts)
from .modules.strain import (
    Calibration as Calibration, Samples as Samples)
from .transaction import (
    Pending as Pending, Transaction as Transaction)

# The header's version macros (constants.py is checked against them).
__version__ = f"{Q77_VERSION_MAJOR}.{Q77_VERSION_MINOR}.{Q77_VERSION_PATCH}"
