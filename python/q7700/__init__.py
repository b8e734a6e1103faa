"""q7700: the 7700 I/O system's library from Python.

    import q7700
    with q7700.Driver() as driver:
        mm = driver.open_mm("127.0.0.2")
        mm.register()
        relay = q7700.Relay7785(mm, 7)
        relay.set_outputs(0x81)

q7700.capi holds every export of the C library as a typed ctypes function;
the classes here wrap them. Failures raise Q77Error with the status code and
its words. q7700.testing is a pytest plugin that starts simulated racks.
"""
from .constants import *  # noqa: F401,F403 - the header's names
from .driver import Driver, Mm, Statistics, firmware_text
from .errors import Q77Error, status_text
from .modules import (Analog7741, ComPort, Counter7762, Counter7768, Digital7723, Digital7727, Digital7729,
                      InputType, Module, Relay7785, Strain7746)
from .modules.counter import CommonControl, Counts
from .modules.strain import Calibration, Samples
from .transaction import Pending, Transaction

__version__ = "2.0.5"
