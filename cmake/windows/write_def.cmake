# Writes the module-definition file that makes q7700.dll export exactly the
# functions q7700.h declares (and nothing else the objects hold).
#   cmake -DHEADER=q7700.h -DOUTPUT=q7700.def -P write_def.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../ExportNames.cmake)
q7700_declared_exports(${HEADER} declared)
list(LENGTH declared count)
if(count EQUAL 0)
  message(FATAL_ERROR "no Q77_API declarations found in ${HEADER}")
endif()
set(text "LIBRARY q7700.dll\nEXPORTS\n")
foreach(name IN LISTS declared)
  string(APPEND text "  ${name}\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
