# The version the build, the library's file names and the packages carry:
# read from the Q77_VERSION_* defines of q7700.h, its one source.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../api/src/include/q7700.h Q7700_VERSION_LINES
     REGEX "^#define Q77_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "Q77_VERSION_${part} +([0-9]+)" found "${Q7700_VERSION_LINES}")
  if(NOT found)
    message(FATAL_ERROR "q7700.h defines no Q77_VERSION_${part}")
  endif()
  set(Q7700_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(Q7700_HEADER_VERSION "${Q7700_VERSION_MAJOR}.${Q7700_VERSION_MINOR}.${Q7700_VERSION_PATCH}")
