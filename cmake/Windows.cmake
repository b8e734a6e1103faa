# The Windows build, cross-compiled with MinGW-w64 (cmake/toolchains/): the
# library q7700.dll, the simulator and q77 as far as they go on Windows, and
# the library's and the simulator's test suites, run under Wine by
# scripts/test.sh --windows.

# Windows 10 interfaces; windows.h without its min/max macros and rarely used parts.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

find_package(Threads REQUIRED)
enable_testing()

# toml++, CLI11 and nlohmann-json are used as header-only libraries from Debian's packages;
# only their own folders are put on the include path, never /usr/include.
set(Q7700_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${Q7700_HOST_HEADERS})
foreach(folder toml++ CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/deps.sh --windows")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${Q7700_HOST_HEADERS}/${folder} SYMBOLIC)
endforeach()
set(Q7700_HOST_PACKAGES ${CMAKE_BINARY_DIR}/host-packages)
file(WRITE ${Q7700_HOST_PACKAGES}/tomlplusplus/tomlplusplusConfig.cmake "
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${Q7700_HOST_HEADERS} INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1)
endif()
")
file(WRITE ${Q7700_HOST_PACKAGES}/CLI11/CLI11Config.cmake "
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${Q7700_HOST_HEADERS})
endif()
")
file(WRITE ${Q7700_HOST_PACKAGES}/nlohmann_json/nlohmann_jsonConfig.cmake "
set(nlohmann_json_VERSION 3.11.2)
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${Q7700_HOST_HEADERS})
endif()
")
file(WRITE ${Q7700_HOST_PACKAGES}/nlohmann_json/nlohmann_jsonConfigVersion.cmake "
set(PACKAGE_VERSION 3.11.2)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
")
set(tomlplusplus_DIR ${Q7700_HOST_PACKAGES}/tomlplusplus CACHE PATH "" FORCE)
set(nlohmann_json_DIR ${Q7700_HOST_PACKAGES}/nlohmann_json CACHE PATH "" FORCE)
set(CLI11_DIR ${Q7700_HOST_PACKAGES}/CLI11 CACHE PATH "" FORCE)

# GoogleTest from Debian's source package, built with the same toolchain.
set(Q7700_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${Q7700_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(part gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${part})
    add_library(GTest::${part} ALIAS ${part})
  endif()
endforeach()

# One ctest entry per test program, run under Wine: discovering the cases
# would start Wine for every program at build time.
function(q7700_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;FAKE" ${ARGN})
  if(name IN_LIST Q7700_WINDOWS_SKIPPED_PROGRAMS)
    # A stand-in outside "all", so that the settings its folder makes still apply.
    add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/skipped_program.cpp)
    return()
  endif()
  list(REMOVE_ITEM T_SOURCES ${Q7700_WINDOWS_SKIPPED_SOURCES})
  add_executable(${name} ${T_SOURCES})
  # A few test files take byte-order functions from POSIX headers: Winsock's stand in.
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows/compat)
  target_link_libraries(${name} PRIVATE ws2_32)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_LABELS)
    set(T_LABELS integration)
  endif()
  set(filter "")
  if(DEFINED Q7700_WINDOWS_EXCLUDED_${name})
    list(JOIN Q7700_WINDOWS_EXCLUDED_${name} ":" cases)
    set(filter "--gtest_filter=-${cases}")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${filter})
  # Every simulated MM of a test program is on 127.0.0.1 under Wine: one program at a time.
  # Wine's crash handler can end a crashed program with status 0: the verdict
  # is read from GoogleTest's own summary, and a crash report fails the test.
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS};windows" TIMEOUT 600 RESOURCE_LOCK loopback_mm_ports
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ test"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|Unhandled exception|Unhandled page fault|wine: ")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/windows/excluded_tests.cmake)

add_subdirectory(tools/pcap)
add_subdirectory(sim)
add_subdirectory(api)
add_subdirectory(cli)
# MinGW-w64 declares localtime_r (which q77 uses) only when asked for it.
target_compile_definitions(q77 PRIVATE _POSIX_THREAD_SAFE_FUNCTIONS)

# q77's Windows stop handling and standard-error capture, tested in process
# (q77's own suite runs it as a POSIX child and stays on Linux).
q7700_add_gtest(q77_windows_platform_tests
  SOURCES ${PROJECT_SOURCE_DIR}/cli/src/platform/tests/platform_win_test.cpp
          ${PROJECT_SOURCE_DIR}/cli/src/platform/stop_signal_win.cpp
          ${PROJECT_SOURCE_DIR}/cli/src/platform/standard_error_capture_win.cpp
  LABELS unit)

# The test support libraries take the same stand-ins as the test programs.
foreach(support q7700_test_support q7700sim_testsupport)
  target_include_directories(${support} PUBLIC ${CMAKE_CURRENT_LIST_DIR}/windows/compat)
  target_link_libraries(${support} PUBLIC ws2_32)
endforeach()

# The export table of q7700.dll against the header.
add_test(NAME q7700_dll_exports_match_header
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DLIBRARY=$<TARGET_FILE:q7700>
          -DHEADER=${PROJECT_SOURCE_DIR}/api/src/include/q7700.h
          -P ${CMAKE_CURRENT_LIST_DIR}/windows/check_dll_exports.cmake)
set_tests_properties(q7700_dll_exports_match_header PROPERTIES LABELS "unit;windows")

# The ZIP package (cpack --preset windows, or cpack in build/windows): the DLL
# and its import library, the header, the simulator and its default rack, and
# the README for Windows users, all in one folder.
install(TARGETS q7700 RUNTIME DESTINATION . ARCHIVE DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/api/src/include/q7700.h DESTINATION .)
install(TARGETS q7700-sim RUNTIME DESTINATION .)
if(TARGET q77)
  install(TARGETS q77 RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/sim/racks/default.toml DESTINATION racks)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION . RENAME README-windows.md)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME q7700)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME q7700-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)

# The package holds what it should (a test, so that CI builds it).
add_test(NAME q7700_windows_zip_package
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/windows/check_zip.cmake)
set_tests_properties(q7700_windows_zip_package PROPERTIES LABELS "unit;windows")

# Latency and throughput through q7700.dll beside raw Winsock (scripts/bench-windows.sh).
add_executable(q7700-winsock-bench ${PROJECT_SOURCE_DIR}/bench/winsock_bench.cpp)
target_link_libraries(q7700-winsock-bench PRIVATE q7700 ws2_32 Threads::Threads)

# The Windows programs against the Linux simulator of the default build
# (scripts/test.sh builds it first; skipped without it).
set(Q7700_LINUX_SIMULATOR ${PROJECT_SOURCE_DIR}/build/default/bin/q7700-sim CACHE FILEPATH
    "the Linux simulator the Windows programs are tested against")
add_test(NAME q7700_windows_programs_against_linux_simulator
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/windows/against_linux_simulator.sh ${Q7700_LINUX_SIMULATOR}
          ${PROJECT_SOURCE_DIR}/sim/racks/default.toml ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:q77>
          $<TARGET_FILE:q7700-example>)
set_tests_properties(q7700_windows_programs_against_linux_simulator PROPERTIES
  LABELS "integration;windows" TIMEOUT 300 SKIP_RETURN_CODE 77 RESOURCE_LOCK loopback_mm_ports)
