# Installs the build tree into a fresh staging prefix, as a package would.
#   cmake -DBUILD_DIR=... -DSTAGE=... -P stage_install.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGE} failed")
endif()
foreach(file include/q7700.h lib/libq7700.so lib/pkgconfig/q7700.pc lib/cmake/q7700/q7700Config.cmake
             lib/cmake/q7700/q7700ConfigVersion.cmake bin/q77 bin/q7700-sim share/q7700/racks/default.toml)
  if(NOT EXISTS ${STAGE}/${file})
    message(FATAL_ERROR "the staged install lacks ${file}")
  endif()
endforeach()
