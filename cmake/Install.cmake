# Install rules: what `cmake --install` puts where, in five components that
# become the Debian packages (cmake/Packaging.cmake):
#   runtime  the shared library with its SONAME link
#   dev      header, the linker's link, the CMake package, q7700.pc and the example
#   tools    q77, q7700-sim and q77-bridge with the default rack, the simulator's
#            README, the man pages, the bridge's example and unit file
#            (bridge/CMakeLists.txt) and the dissector (tools/wireshark/)
#   app      test7700
#   python   the Python package (python/CMakeLists.txt)
# Each program's rules apply only when its component is built. README.md's
# install table lists every file; q7700_install_list holds it to these rules.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(Q7700_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/q7700)

# Inside the build the header comes from the source tree; installed, from the prefix.
set_property(TARGET q7700 PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/api/src/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS q7700 EXPORT q7700Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/api/src/include/q7700.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/api/examples/host_example.c
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libq7700-dev/examples COMPONENT dev)

# The CMake package: find_package(q7700) gives q7700::q7700.
install(EXPORT q7700Targets NAMESPACE q7700:: DESTINATION ${Q7700_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/q7700Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/q7700Config.cmake INSTALL_DESTINATION ${Q7700_CMAKE_DIR})
# The ABI is kept within a major version (the SONAME's number).
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/q7700ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/q7700Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/q7700ConfigVersion.cmake
  DESTINATION ${Q7700_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the file's own place, so a staged or
# unpacked tree works as well as the installed one.
file(RELATIVE_PATH Q7700_PC_TO_PREFIX
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" Q7700_PC_TO_PREFIX "${Q7700_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/q7700.pc.in ${CMAKE_CURRENT_BINARY_DIR}/q7700.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/q7700.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Installed programs find the library beside them in ../lib as well as on the system's path.
file(RELATIVE_PATH Q7700_BIN_TO_LIB /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
if(TARGET q77)
  set_target_properties(q77 PROPERTIES INSTALL_RPATH "$ORIGIN/${Q7700_BIN_TO_LIB}")
  install(TARGETS q77 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/q77.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()
if(TARGET q7700-sim)
  install(TARGETS q7700-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/racks/default.toml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/q7700/racks COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/q7700-sim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/q7700-tools RENAME q7700-sim.md COMPONENT tools)
endif()

if(TARGET test7700)
  install(TARGETS test7700 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
endif()

# q77-bridge and the example configuration for the simulator's default rack.
if(TARGET q77-bridge)
  set_target_properties(q77-bridge PROPERTIES INSTALL_RPATH "$ORIGIN/${Q7700_BIN_TO_LIB}")
  install(TARGETS q77-bridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/q77-bridge.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  install(FILES ${PROJECT_SOURCE_DIR}/bridge/examples/bridge.toml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/q7700/bridge COMPONENT tools)
endif()
