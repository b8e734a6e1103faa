# Compares the dynamic symbols libq7700.so defines with the Q77_ exports that
# q7700.h declares: every exported symbol must be declared (and begin with
# Q77_), and every declared export must be exported.
#   cmake -DNM=nm -DLIBRARY=libq7700.so -DHEADER=q7700.h -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols_text RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(exported "")
string(REGEX MATCHALL "[^\n]+" lines "${symbols_text}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ @]+)")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/ExportNames.cmake)
q7700_declared_exports(${HEADER} declared)

list(LENGTH declared declared_count)
if(declared_count EQUAL 0)
  message(FATAL_ERROR "no Q77_API declarations found in ${HEADER}")
endif()

set(undeclared ${exported})
list(REMOVE_ITEM undeclared ${declared})
set(missing ${declared})
list(REMOVE_ITEM missing ${exported})

list(LENGTH exported exported_count)
message(STATUS "${exported_count} symbols exported, ${declared_count} declared")
set(failed OFF)
if(undeclared)
  list(JOIN undeclared "\n  " text)
  message(SEND_ERROR "exported but not declared in q7700.h:\n  ${text}")
  set(failed ON)
endif()
if(missing)
  list(JOIN missing "\n  " text)
  message(SEND_ERROR "declared in q7700.h but not exported:\n  ${text}")
  set(failed ON)
endif()
if(failed)
  message(FATAL_ERROR "the library's exports do not match its header")
endif()
