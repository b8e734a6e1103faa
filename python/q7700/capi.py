"""The library's C interface as typed ctypes functions, one per export of q7700.h.

    from q7700 import capi
    capi.Q77_DriverOpen(1)

The library is loaded at the first use of a function (see _locate for where
it is looked for). A test checks this table against the header, so an export
added there and forgotten here fails the build's tests.
"""
from __future__ import annotations

import ctypes
import os
from typing import Any
from ctypes import (POINTER, c_char_p, c_double, c_int16, c_int32, c_ssize_t, c_uint8, c_uint16, c_uint32,
                    c_void_p)

from . import _locate

I32, U32, U8, U16, I16, F64 = c_int32, c_uint32, c_uint8, c_uint16, c_int16, c_double
IPTR = c_ssize_t  # intptr_t
TEXT = c_char_p  # const char*: a zero-terminated 8-bit text
VOIDP = c_void_p
P_U8, P_U16, P_I16 = POINTER(U8), POINTER(U16), POINTER(I16)
P_I32, P_U32, P_F64 = POINTER(I32), POINTER(U32), POINTER(F64)


class Transaction(ctypes.Structure):
    """Opaque: the library's transaction record, only ever handled by address."""


HTRANSACT = POINTER(Transaction)  # Q77_HTRANSACT; a null handle is false
P_HTRANSACT = POINTER(HTRANSACT)  # const Q77_HTRANSACT*: an array of handles


class TraceDatagram(ctypes.Structure):
    """Q77_TraceDatagram: one datagram the library sent or received."""
    _fields_ = [("hbd", c_uint32), ("direction", c_int32), ("localAddress", c_uint32), ("remoteAddress", c_uint32),
                ("localPort", c_uint16), ("remotePort", c_uint16), ("length", c_uint32), ("data", POINTER(c_uint8)),
                ("monotonicNs", ctypes.c_uint64), ("wallClockNs", ctypes.c_int64)]


# Q77_TraceCallback. Keep the object alive while the library may call it.
TRACE_CALLBACK = ctypes.CFUNCTYPE(None, POINTER(TraceDatagram), c_void_p)

SIGNATURES: dict[str, tuple[object, list[object]]] = {
    "Q77_StatusText": (TEXT, [U32]),
    "Q77_DriverOpenText": (TEXT, [I32]),
    "Q77_BoardOpenText": (TEXT, [U32]),
    "Q77_SetTraceCallback": (None, [TRACE_CALLBACK, VOIDP]),
    "Q77_DriverOpen": (I32, [I32]),
    "Q77_DriverClose": (None, []),
    "Q77_DLLOpen": (I32, [I32]),
    "Q77_DLLClose": (None, []),
    "Q77_BoardOpen": (U32, [U32, TEXT, TEXT]),
    "Q77_BoardClose": (None, [U32]),
    "Q77_SchedOpen": (HTRANSACT, [U32, I32]),
    "Q77_SchedExecute": (U32, [HTRANSACT, I32, P_U8]),
    "Q77_SchedExecuteStart": (U32, [HTRANSACT, I32]),
    "Q77_SchedExecuteIsResponded": (U32, [HTRANSACT]),
    "Q77_SchedExecuteWait": (U32, [HTRANSACT]),
    "Q77_SchedExecuteFinish": (U32, [HTRANSACT, P_U8]),
    "Q77_SchedExecuteWaitFirst": (U32, [P_HTRANSACT, U32, I32, P_U32]),
    "Q77_ResetNetwork": (I32, [U32]),
    "Q77_RegisterAllIoms": (U32, [U32, I32, P_I16, P_I16, P_U8, I32]),
    "Q77_AttachAllIoms": (U32, [U32, I32, P_I16, P_I16, P_U8, I32]),
    "Q77_ResetIom": (U32, [U32, U8, I32, I32]),
    "Q77_ReadStatistics": (I32, [U32, P_U32]),
    "Q77_DriverVersion": (TEXT, []),
    "Q77_CastAsLong": (IPTR, [IPTR]),
    "Q77_CastAsShort": (IPTR, [IPTR]),
    "Q77_CopyAny": (None, [VOIDP, VOIDP, I32]),
    "Q77_Bitmask": (U32, [U32]),
    "Q77_Sched7700_Nop": (U32, [HTRANSACT, U8]),
    "Q77_Sched7700_ClearStatus": (U32, [HTRANSACT, U8, U8]),
    "Q77_Sched7700_IomGetProductID": (U32, [HTRANSACT, U8, P_I16]),
    "Q77_Sched7700_GetFirmwareVersion": (U32, [HTRANSACT, U8, P_U16]),
    "Q77_Sched7700_GetAddress": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7705_GetLinkStatus": (U32, [HTRANSACT, P_U16]),
    "Q77_Sched7705_GetInterlocks": (U32, [HTRANSACT, P_U8]),
    "Q77_Sched7705_SetWatchdog": (U32, [HTRANSACT, U32]),
    "Q77_ComSetMode": (I32, [U32, U8, U16, U8, U8, I32, I32]),
    "Q77_ComSend": (I32, [U32, U8, P_U8, U16, I32, I32]),
    "Q77_ComReceive": (I32, [U32, U8, P_U8, P_U16, I32, I32]),
    "Q77_ComClearFlags": (I32, [U32, U8, I32, I32]),
    "Q77_ComOpen": (I32, [U32, U8, I32, I32]),
    "Q77_ComClose": (I32, [U32, U8, I32, I32]),
    "Q77_ComFlush": (I32, [U32, U8, I32, I32]),
    "Q77_ComGetRxCount": (I32, [U32, U8, P_U16, I32, I32]),
    "Q77_ComGetTxCount": (I32, [U32, U8, P_U16, I32, I32]),
    "Q77_ComStartBreak": (I32, [U32, U8, I32, I32]),
    "Q77_ComEndBreak": (I32, [U32, U8, I32, I32]),
    "Q77_ComSetBreakChar": (I32, [U32, U8, U8, I32, I32]),
    "Q77_Sched7741_SetAinTypes": (I32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7741_GetAinTypes": (I32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7741_GetAins": (I32, [HTRANSACT, U8, P_F64, I32]),
    "Q77_Sched7741_SetTempUnits": (I32, [HTRANSACT, U8, I32]),
    "Q77_Sched7741_SetColdJunctionMode": (I32, [HTRANSACT, U8, U8, I32]),
    "Q77_Sched7741_SetLineFreq": (I32, [HTRANSACT, U8, U8]),
    "Q77_Sched7741_SetAout": (I32, [HTRANSACT, U8, U8, F64]),
    "Q77_Sched7741_GetAout": (I32, [HTRANSACT, U8, U8, P_F64]),
    "Q77_Sched7741_ReadEeprom": (I32, [HTRANSACT, U8, U8, P_U8]),
    "Q77_7741_WriteEeprom": (I32, [U32, U8, I32, U8, U8, I32]),
    "Q77_Sched7741_GetCalData": (I32, [HTRANSACT, U8, P_I16]),
    "Q77_7741_AdcCorrect": (F64, [U32, U8, I16, I32]),
    "Q77_Sched7746_SetMode": (U32, [HTRANSACT, U8, U8, U32]),
    "Q77_Sched7746_SetVoltages": (U32, [HTRANSACT, U8, U8]),
    "Q77_Sched7746_GetValues": (U32, [HTRANSACT, U8, P_I32, P_U8]),
    "Q77_Sched7746_RefreshData": (U32, [HTRANSACT, U8]),
    "Q77_7746_RegisterZero": (U32, [U32, U8, I32, U8, U32]),
    "Q77_7746_RegisterSpan": (U32, [U32, U8, I32, U8, U32, F64]),
    "Q77_7746_RegisterTare": (U32, [U32, U8, I32, U8, U32]),
    "Q77_7746_SaveCalibrations": (U32, [U32, U8, I32, U8]),
    "Q77_7746_RestoreCalibrations": (U32, [U32, U8, I32, U8]),
    "Q77_7746_GetCalibratedValue": (F64, [U32, U8, U8, P_I32]),
    "Q77_7746_GetOffset": (F64, [U32, U8, U8]),
    "Q77_7746_GetScale": (F64, [U32, U8, U8]),
    "Q77_7746_GetTare": (F64, [U32, U8, U8]),
    "Q77_7746_SetCalibrations": (U32, [U32, U8, U8, F64, F64, F64]),
    "Q77_Sched7723_SetModes": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7723_GetModes": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7723_SetModes32": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7723_GetModes32": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7723_SetPwmRatio": (U32, [HTRANSACT, U8, U8, U8, U8]),
    "Q77_Sched7723_GetPwmRatio": (U32, [HTRANSACT, U8, U8, P_U8, P_U8]),
    "Q77_Sched7723_GetInputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7723_GetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7723_SetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7727_GetInputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7727_GetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7727_SetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7727_SetModes": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7727_GetModes": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7727_SetPwmRatio": (U32, [HTRANSACT, U8, U8, U8, U8]),
    "Q77_Sched7727_GetPwmRatio": (U32, [HTRANSACT, U8, U8, P_U8, P_U8]),
    "Q77_Sched7729_GetInputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7729_GetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7729_SetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7729_SetModes": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7729_GetModes": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7729_SetPwmRatio": (U32, [HTRANSACT, U8, U8, U8, U8]),
    "Q77_Sched7729_GetPwmRatio": (U32, [HTRANSACT, U8, U8, P_U8, P_U8]),
    "Q77_Sched7785_GetInputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7785_GetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7785_SetOutputs": (U32, [HTRANSACT, U8, P_U8]),
    "Q77_Sched7762_SetControlReg": (U32, [HTRANSACT, U8, U8, U8]),
    "Q77_Sched7762_SetMode": (U32, [HTRANSACT, U8, U8, U16]),
    "Q77_Sched7762_GetMode": (U32, [HTRANSACT, U8, U8, P_U16]),
    "Q77_Sched7762_GetStatus": (U32, [HTRANSACT, U8, U8, P_U16]),
    "Q77_Sched7762_SetPreload": (U32, [HTRANSACT, U8, U8, U8, U32]),
    "Q77_Sched7762_GetPreload": (U32, [HTRANSACT, U8, U8, U8, P_U32]),
    "Q77_Sched7762_GetCounts": (U32, [HTRANSACT, U8, U8, P_U32, P_U16]),
    "Q77_Sched7762_SetCommonControl": (U32, [HTRANSACT, U8, U16, U8]),
    "Q77_Sched7762_GetCommonControl": (U32, [HTRANSACT, U8, P_U16, P_U8]),
    "Q77_Sched7762_SetModeEncoder": (U32, [HTRANSACT, U8, U8, U16, U16, U16]),
    "Q77_Sched7762_SetModePulseGen": (U32, [HTRANSACT, U8, U8, U16, U16, U16]),
    "Q77_Sched7762_SetModePwmGen": (U32, [HTRANSACT, U8, U8, U16]),
    "Q77_Sched7762_SetModePulseMeas": (U32, [HTRANSACT, U8, U8, U16]),
    "Q77_Sched7762_SetModePeriodMeas": (U32, [HTRANSACT, U8, U8, U16]),
    "Q77_Sched7762_SetModeFreqMeas": (U32, [HTRANSACT, U8, U8, U16]),
    "Q77_Sched7768_SetControlReg": (U32, [HTRANSACT, U8, U8]),
    "Q77_Sched7768_SetMode": (U32, [HTRANSACT, U8, U16]),
    "Q77_Sched7768_GetMode": (U32, [HTRANSACT, U8, P_U16]),
    "Q77_Sched7768_GetStatus": (U32, [HTRANSACT, U8, P_U16]),
    "Q77_Sched7768_SetPreload": (U32, [HTRANSACT, U8, U8, U32]),
    "Q77_Sched7768_GetPreload": (U32, [HTRANSACT, U8, U8, P_U32]),
    "Q77_Sched7768_GetCounts": (U32, [HTRANSACT, U8, P_U32, P_U16]),
    "Q77_Sched7768_SetCommonControl": (U32, [HTRANSACT, U8, U16, U8]),
    "Q77_Sched7768_GetCommonControl": (U32, [HTRANSACT, U8, P_U16, P_U8]),
    "Q77_Sched7768_OutEnable": (U32, [HTRANSACT, U8, U8]),
    "Q77_Sched7768_SetOutMode": (U32, [HTRANSACT, U8, U8]),
    "Q77_Sched7768_SetAmpl": (U32, [HTRANSACT, U8, U32]),
    "Q77_Sched7768_SetOutputFrq": (U32, [HTRANSACT, U8, U32]),
    "Q77_Sched7768_SetPWMFrq": (U32, [HTRANSACT, U8, U32]),
    "Q77_Sched7768_SetModeEncoder": (U32, [HTRANSACT, U8, U16, U16, U16]),
    "Q77_Sched7768_SetModePulseGen": (U32, [HTRANSACT, U8, U16, U16, U16]),
    "Q77_Sched7768_SetModePwmGen": (U32, [HTRANSACT, U8, U16]),
    "Q77_Sched7768_SetModePulseMeas": (U32, [HTRANSACT, U8, U16]),
    "Q77_Sched7768_SetModePeriodMeas": (U32, [HTRANSACT, U8, U16]),
    "Q77_Sched7768_SetModeFreqMeas": (U32, [HTRANSACT, U8, U16]),}

_library: ctypes.CDLL | None = None


class LibraryNotFound(OSError):
    """No libq7700.so.2 could be loaded from any of the places tried."""


def library() -> ctypes.CDLL:
    """The loaded library with every export typed; loads it on the first call."""
    global _library
    if _library is None:
        _library = _load()
    return _library


def library_path() -> str:
    """The file the library was loaded from."""
    lib = library()
    info = _DlInfo()
    if _dladdr is not None and _dladdr(ctypes.cast(lib.Q77_DriverVersion, c_void_p), ctypes.byref(info)) \
            and info.dli_fname:
        name: str = info.dli_fname.decode()
        return name
    return str(lib._name)


def _load() -> ctypes.CDLL:
    tried = []
    for candidate in _locate.library_candidates():
        try:
            lib = ctypes.CDLL(candidate)
        except OSError as e:
            tried.append(f"{candidate}: {e}")
            continue
        for name, (restype, argtypes) in SIGNATURES.items():
            function = getattr(lib, name)  # a missing export raises AttributeError naming it
            function.restype = restype
            function.argtypes = argtypes
        return lib
    raise LibraryNotFound("cannot load the q7700 library: set Q7700_LIBRARY to its file (in a build tree, "
                          "build/default/lib/libq7700.so.2) or install the libq7700-2 package; tried:\n  "
                          + "\n  ".join(tried))


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", c_char_p), ("dli_fbase", c_void_p), ("dli_sname", c_char_p), ("dli_saddr", c_void_p)]


# Windows has no dladdr: there the library's path is the one it was loaded by.
_dladdr = None if os.name == "nt" else ctypes.CDLL(None).dladdr
if _dladdr is not None:
    _dladdr.argtypes = [c_void_p, POINTER(_DlInfo)]
    _dladdr.restype = ctypes.c_int


def __getattr__(name: str) -> Any:
    if name in SIGNATURES:
        return getattr(library(), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(list(globals()) + list(SIGNATURES))
