# Debian packages with CPack, one per install component:
#   libq7700-2    runtime   the shared library (SONAME libq7700.so.2)
#   libq7700-dev  dev       header, CMake package, pkg-config file, example
#   q7700-tools   tools     q77, q7700-sim and q77-bridge (with its unit file and
#                           example configuration), the default rack, the dissector
#   test7700      app       the Test 7700 application
#   python3-q7700 python    the Python package and its pytest plugin
# Build them with:  cmake --preset default && cmake --build --preset default --target package
# README.md lists every file and dependency; q7700_debian_packages holds it to them.
# Dependencies on other Debian packages are computed by dpkg-shlibdeps; the
# ones between these packages are declared below, at the exact version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME q7700)
set(CPACK_PACKAGE_VENDOR "q7700 project")
set(CPACK_PACKAGE_CONTACT "q7700 maintainers <q7700@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "7700 modular Ethernet I/O system: driver library and tools")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The library's package tells dpkg-shlibdeps which package provides libq7700.so.2.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# q77 needs libq7700.so.2, which no installed package provides yet: let
# dpkg-shlibdeps find it in the library package's staging tree, which lies
# beside the staging tree it runs in; the package dependency itself comes
# from the components' DEPENDS below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime/usr/${CMAKE_INSTALL_LIBDIR})

# Only the components this build has become packages.
set(Q7700_PACKAGED_COMPONENTS runtime dev)
if(TARGET q77 OR TARGET q7700-sim OR TARGET q77-bridge)
  list(APPEND Q7700_PACKAGED_COMPONENTS tools)
endif()
if(Q7700_BUILD_PYTHON)
  list(APPEND Q7700_PACKAGED_COMPONENTS python)
endif()
if(TARGET test7700)
  list(APPEND Q7700_PACKAGED_COMPONENTS app)
endif()
set(CPACK_COMPONENTS_ALL ${Q7700_PACKAGED_COMPONENTS})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libq7700-2)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "7700 modular Ethernet I/O system: driver library
 The q7700 shared library: opens MM sessions over UDP, registers the I/O
 modules and runs transactions of module actions.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libq7700-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION "7700 modular Ethernet I/O system: development files
 The q7700.h header, the CMake package (find_package(q7700), target
 q7700::q7700), the pkg-config file q7700.pc and an example host program.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME q7700-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "7700 modular Ethernet I/O system: command-line tools, simulator and MQTT bridge
 q77 scans a rack, pings an MM, drives outputs, reads inputs and connects a
 COM port to the terminal. q7700-sim simulates MMs and their I/O modules
 over UDP. q77-bridge publishes racks to an MQTT broker (its systemd unit is
 installed, not enabled). Also the Wireshark dissector of the protocol.")

set(CPACK_DEBIAN_APP_PACKAGE_NAME test7700)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_APP_DESCRIPTION "7700 modular Ethernet I/O system: Test 7700 application
 The demonstration and test application: MM panels, one panel per I/O
 module model and a terminal per COM port.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-q7700)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
# It loads the library by name (ctypes); its pytest plugin moves racks with
# tomlkit and starts q7700-sim (the plugin skips, saying so, without one).
# libq7700-2 of the same version comes from the component dependency below.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11), python3-tomlkit")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "q7700-tools (= ${PROJECT_VERSION}), python3-pytest")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "7700 modular Ethernet I/O system: Python package
 The q7700 package drives racks from Python over the q7700 library
 (ctypes); q7700.testing is a pytest plugin whose fixtures start q7700-sim
 with a rack of the test's own.")

include(CPack)

cpack_add_component(runtime DISPLAY_NAME "Library")
cpack_add_component(dev DISPLAY_NAME "Development files" DEPENDS runtime)
cpack_add_component(tools DISPLAY_NAME "Tools" DEPENDS runtime)
# The application loads the library by name at run time, which dpkg-shlibdeps cannot see.
cpack_add_component(app DISPLAY_NAME "Test 7700" DEPENDS runtime)
cpack_add_component(python DISPLAY_NAME "Python package" DEPENDS runtime)
