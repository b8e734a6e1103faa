# q7700_add_gtest(NAME SOURCES a.cpp ... LIBS lib ... LABELS unit|integration|gui|slow|soak ...
#                 [FAKE Suite ... | FAKE ALL])
# One executable per call; every test case becomes its own ctest entry carrying the labels.
#
# FAKE names the test suites (fixture names, parameterised ones too) that run
# on the network and clock in the test process (q77test::FakeNetwork) and
# nothing else; ALL says every suite of the executable does. Their cases also
# get the label `fake`: deterministic, no real UDP and no real time, so
# `ctest -L fake` runs them alone, and a fault they show is the same every run.
# A case outside FAKE that makes a q77test::FakeNetwork fails and says so
# (soak tests excepted).
function(q7700_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;FAKE" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # GoogleMock comes in its own Debian package (libgmock-dev); no test needs it yet.
  if(TARGET GTest::gmock)
    target_link_libraries(${name} PRIVATE GTest::gmock)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS integration)
  endif()
  set(common DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}" TIMEOUT 120)
  # A test outside FAKE that puts up the fake network fails, naming FAKE, so
  # that no such test goes without the label (a soak may: it is not quick).
  set(outside_fake ${common})
  if(NOT "soak" IN_LIST T_LABELS)
    list(APPEND outside_fake ENVIRONMENT "Q7700_FAKE_LABEL=absent")
  endif()
  if(NOT T_FAKE)
    gtest_discover_tests(${name} ${outside_fake})
    return()
  endif()

  if(T_FAKE STREQUAL "ALL")
    gtest_discover_tests(${name} TEST_LIST ${name}_FAKE_TESTS ${common})
  else()
    # One discovery for the named suites, one for the rest of the executable.
    set(patterns "")
    foreach(suite IN LISTS T_FAKE)
      list(APPEND patterns "${suite}.*" "*/${suite}.*")
    endforeach()
    list(JOIN patterns ":" filter)
    gtest_discover_tests(${name} TEST_FILTER "${filter}" TEST_LIST ${name}_FAKE_TESTS ${common})
    gtest_discover_tests(${name} TEST_FILTER "-${filter}" ${outside_fake})
  endif()
  # The discovery passes its properties on flattened, so a second label
  # cannot go through it: a file ctest reads after the discovered tests adds it.
  set(labels "${T_LABELS};fake")
  set(list_name ${name}_FAKE_TESTS)
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_fake_label.cmake)
  # FAKE names that match no test (a suite renamed) fail a test of their own
  # rather than leave the label off unseen.
  string(REPLACE ";" " " fake_names "${T_FAKE}")
  file(CONFIGURE OUTPUT ${label_file} CONTENT [[
foreach(test IN LISTS @list_name@)
  set_tests_properties("${test}" PROPERTIES LABELS "@labels@")
endforeach()
if(NOT @list_name@)
  add_test([=[@name@: no test matches FAKE @fake_names@]=] "@CMAKE_COMMAND@" -E false)
  set_tests_properties([=[@name@: no test matches FAKE @fake_names@]=] PROPERTIES LABELS "@labels@")
endif()
]] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()
