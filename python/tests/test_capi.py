"""The ctypes table against q7700.h and the library file: no export forgotten, every type the header's."""
import ctypes
import subprocess

import pytest

import q7700
from q7700 import capi, constants
from support.header import HEADER, declarations, defines

# The ctypes type each C type of the header must be declared as.
C_TYPES = {
    "void": None, "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "int16_t": ctypes.c_int16,
    "uint16_t": ctypes.c_uint16, "uint8_t": ctypes.c_uint8, "double": ctypes.c_double, "intptr_t": ctypes.c_ssize_t,
    "const char*": ctypes.c_char_p, "void*": ctypes.c_void_p, "const void*": ctypes.c_void_p,
    "Q77_HTRANSACT": capi.HTRANSACT, "Q77_TraceCallback": capi.TRACE_CALLBACK,
}
for base in ("int32_t", "uint32_t", "int16_t", "uint16_t", "uint8_t", "double"):
    C_TYPES[f"{base}*"] = C_TYPES[f"const {base}*"] = ctypes.POINTER(C_TYPES[base])
C_TYPES["const Q77_HTRANSACT*"] = ctypes.POINTER(capi.HTRANSACT)


def test_the_table_declares_every_export_of_the_header_and_no_other():
    assert sorted(capi.SIGNATURES) == sorted(declarations())


@pytest.mark.parametrize("name", sorted(declarations()))
def test_each_function_has_the_header_types(name):
    declared = declarations()[name]
    function = getattr(capi, name)  # loads the library: every entry of the table must resolve
    assert function.restype is C_TYPES[declared.returns]
    assert list(function.argtypes) == [C_TYPES[t] for t in declared.parameters]


def test_the_library_exports_nothing_the_header_lacks():
    symbols = subprocess.run(["nm", "-D", "--defined-only", capi.library_path()], capture_output=True, text=True,
                             check=True).stdout.split()
    exported = {s for s in symbols if s.startswith("Q77_")}
    assert exported == set(declarations())


def test_the_constants_are_the_header_defines():
    header = defines()
    ours = {name: value for name, value in vars(constants).items() if name.startswith("Q77_")}
    assert ours == header
    assert q7700.Q77_ERR_WRONG_IOM == header["Q77_ERR_WRONG_IOM"]  # and the package exports them


def test_the_header_reader_sees_a_new_export():
    # The checks above rest on the reader; it must see any declaration style the header uses.
    text = HEADER.read_text() + "\nQ77_API uint32_t Q77_Sched7799_New(Q77_HTRANSACT hTransact,\n    uint8_t* Out);\n"
    found = declarations(text)
    assert found["Q77_Sched7799_New"].parameters == ["Q77_HTRANSACT", "uint8_t*"]
    assert len(found) == len(declarations()) + 1


def test_values_cross_the_boundary_unchanged():
    header = defines()
    assert capi.Q77_DriverVersion().decode() == ".".join(
        str(header[f"Q77_VERSION_{part}"]) for part in ("MAJOR", "MINOR", "PATCH"))
    assert capi.Q77_Bitmask(33) == 2
    assert capi.Q77_CastAsLong(-5) == -5
    src, dst = (ctypes.c_uint8 * 4)(1, 2, 3, 4), (ctypes.c_uint8 * 4)()
    capi.Q77_CopyAny(dst, src, 4)
    assert list(dst) == [1, 2, 3, 4]
