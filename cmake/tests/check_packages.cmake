# Builds the Debian packages into a scratch folder, checks their names,
# versions, dependencies and contents with dpkg-deb, unpacks them into a
# scratch root (dpkg -x) and builds the consumer programs against that root.
#   cmake -DBUILD_DIR=... -DOUT=... -DSOURCE=... -DVERSION=... -DCC=... -DCXX=... -DGENERATOR=...
#         -DWITH_APP=ON|OFF -P check_packages.cmake
file(REMOVE_RECURSE ${OUT})

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT}/packages)

# Every file and dependency of the packages is the one README.md lists.
set(without)
if(NOT WITH_APP)
  set(without --without test7700)
endif()
execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_install_lists.py ${SOURCE}/../../README.md
                        --packages ${OUT}/packages ${without}
                RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "the packages differ from README.md's install and package tables (above)")
endif()

# package name, files it must hold, a dependency it must declare
set(expected
  "libq7700-2|./usr/lib/libq7700.so.${VERSION},./usr/lib/libq7700.so.2|libc6"
  "libq7700-dev|./usr/include/q7700.h,./usr/lib/libq7700.so,./usr/lib/cmake/q7700/q7700Config.cmake,./usr/lib/pkgconfig/q7700.pc|libq7700-2 (= ${VERSION})"
  "q7700-tools|./usr/bin/q77,./usr/bin/q77-bridge,./usr/bin/q7700-sim,./usr/share/q7700/racks/default.toml,./usr/share/q7700/wireshark/q7700.lua|libq7700-2 (= ${VERSION})"
  "python3-q7700|./usr/lib/python3/dist-packages/q7700/capi.py,./usr/lib/python3/dist-packages/q7700-${VERSION}.dist-info/entry_points.txt|libq7700-2 (= ${VERSION})")
if(WITH_APP)
  list(APPEND expected "test7700|./usr/bin/test7700|libq7700-2 (= ${VERSION})")
endif()

foreach(entry IN LISTS expected)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 package)
  list(GET fields 1 files)
  list(GET fields 2 dependency)
  file(GLOB deb ${OUT}/packages/${package}_${VERSION}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "no package ${package} ${VERSION} in ${OUT}/packages")
  endif()
  execute_process(COMMAND dpkg-deb -f ${deb} Package Version Depends OUTPUT_VARIABLE control)
  string(REGEX MATCH "Depends: [^\n]*" depends "${control}")
  string(FIND "${depends}" "${dependency}" at)
  if(NOT control MATCHES "Version: ${VERSION}\n" OR at EQUAL -1)
    message(FATAL_ERROR "${package}: unexpected control fields:\n${control}")
  endif()
  execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE contents)
  string(REPLACE "," ";" files "${files}")
  foreach(f IN LISTS files)
    string(FIND "${contents}" " ${f}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${package} lacks ${f}:\n${contents}")
    endif()
  endforeach()
  run(dpkg -x ${deb} ${OUT}/root)
endforeach()

# The unpacked Python package loads the unpacked library and names its pytest plugin.
set(site ${OUT}/root/usr/lib/python3/dist-packages)
run(${CMAKE_COMMAND} -E env PYTHONPATH=${site} Q7700_LIBRARY=${OUT}/root/usr/lib/libq7700.so.2 /usr/bin/python3 -c
    "import q7700, importlib.metadata as m
assert q7700.__file__.startswith('${site}'), q7700.__file__
assert q7700.Driver.version() == '${VERSION}'
assert [e.value for e in m.entry_points(group='pytest11', name='q7700.testing')] == ['q7700.testing']")

run(${CMAKE_COMMAND} -DSTAGE=${OUT}/root/usr -DOUT=${OUT}/consumers -DSOURCE=${SOURCE} -DCC=${CC} -DCXX=${CXX}
    -DGENERATOR=${GENERATOR} -P ${SOURCE}/build_consumers.cmake)
