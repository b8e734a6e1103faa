# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, which gives std::thread and std::mutex): scripts/deps.sh --windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(Q7700_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${Q7700_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Q7700_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${Q7700_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${Q7700_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the thread library linked in, so that the DLL
# and the programs need nothing beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Programs of the build run under Wine (test discovery is not used; see
# cmake/Windows.cmake). Debian's 64-bit loader directly, so that the wrapper
# does not ask for the 32-bit Wine at every start.
if(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
