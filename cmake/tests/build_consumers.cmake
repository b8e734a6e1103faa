# Builds the two consumer programs against the staged install only: one with
# find_package(q7700), one with the flags pkg-config gives.
#   cmake -DSTAGE=... -DOUT=... -DSOURCE=... -DCC=... -DCXX=... -DGENERATOR=... [-DFLAGS=...] -P build_consumers.cmake
# FLAGS go to compiling and linking both (a sanitizer's, for a sanitized library).
file(REMOVE_RECURSE ${OUT})

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

# CMake package: nothing but the staging prefix to search.
run(${CMAKE_COMMAND} -S ${SOURCE}/find_package_consumer -B ${OUT}/find_package -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    -DCMAKE_PREFIX_PATH=${STAGE} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
file(STRINGS ${OUT}/find_package/CMakeCache.txt found REGEX "^q7700_DIR:")
if(NOT found MATCHES "=${STAGE}/")
  message(FATAL_ERROR "find_package found another q7700: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${OUT}/find_package)

# pkg-config: only the staged .pc file is visible.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${STAGE}/lib/pkgconfig PKG_CONFIG_PATH=
                        pkg-config --cflags --libs q7700
  RESULT_VARIABLE result OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know q7700 in ${STAGE}")
endif()
separate_arguments(flags UNIX_COMMAND "${FLAGS} ${flags}")
file(MAKE_DIRECTORY ${OUT}/pkg_config)
run(${CC} -std=c11 -Wall -Werror ${SOURCE}/pkg_config_consumer/consumer.c ${flags} -o ${OUT}/pkg_config/pkg_config_consumer)
