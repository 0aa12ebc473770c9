# Installs the build into a temporary DESTDIR, checks what landed where, and
# builds the consumer projects against that tree: examples/c-pkgconfig with
# make and pkg-config, examples/cxx-cmake with CMake and find_package(Talvik),
# and tests/external/c-cmake, a CMake project in C alone on the static library.
#
#   cmake -DBUILD=<build> -DSOURCE=<source> -DSTAGE=<dir> -DPREFIX=<install prefix>
#         -DROBOT_BIN=<robot bin folder> -DLIBDIR=<lib dir>
#         -DHEADERS=<public header names, comma-separated> -P stage.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " cmd)
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${STAGE})
set(root ${STAGE}/root)
run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD})
set(prefix ${root}${PREFIX})
if(IS_ABSOLUTE "${ROBOT_BIN}")
  set(robot ${root}${ROBOT_BIN})
else()
  set(robot ${prefix}/${ROBOT_BIN})
endif()

# The public headers exactly.
string(REPLACE "," ";" sources "${HEADERS}")
file(GLOB installed RELATIVE ${prefix}/include/talvik ${prefix}/include/talvik/*)
list(SORT sources)
list(SORT installed)
if(NOT sources STREQUAL installed)
  message(FATAL_ERROR "headers installed: ${installed}\nexpected: ${sources}")
endif()
foreach(f ${LIBDIR}/libtalvik.a ${LIBDIR}/libtalvik.so ${LIBDIR}/pkgconfig/talvik.pc
          ${LIBDIR}/cmake/Talvik/TalvikConfig.cmake ${LIBDIR}/cmake/Talvik/TalvikTargets.cmake
          bin/rangecal bin/boardsim bin/hdtcheck)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(NOT EXISTS ${robot}/usbSearch)
  message(FATAL_ERROR "usbSearch not installed in ${robot}")
endif()

# C with pkg-config: the shared library.
file(COPY ${SOURCE}/examples/c-pkgconfig DESTINATION ${STAGE})
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
    make -C ${STAGE}/c-pkgconfig)
execute_process(COMMAND readelf -d ${STAGE}/c-pkgconfig/sensors OUTPUT_VARIABLE dyn)
if(NOT dyn MATCHES "NEEDED[^\n]*libtalvik\\.so\\.")
  message(FATAL_ERROR "sensors does not use libtalvik.so:\n${dyn}")
endif()

# C++ with find_package: the static library.
run(${CMAKE_COMMAND} -S ${SOURCE}/examples/cxx-cmake -B ${STAGE}/cxx-cmake
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${STAGE}/cxx-cmake)

# C alone with CMake: the static library and the C++ runtime it needs.
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/external/c-cmake -B ${STAGE}/c-cmake
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${STAGE}/c-cmake)
execute_process(COMMAND ${STAGE}/c-cmake/cversion RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^talvik 1\\.0")
  message(FATAL_ERROR "c-cmake/cversion (${rc}): ${out}")
endif()
