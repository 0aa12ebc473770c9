# Installs the build into a temporary DESTDIR, checks what landed where, and
# builds the two example projects of examples/ against that tree: the C one
# with make and pkg-config, the C++ one with CMake and find_package(Talvik).
#
#   cmake -DBUILD=<build> -DSOURCE=<source> -DSTAGE=<dir> -DPREFIX=<install prefix>
#         -DROBOT_BIN=<robot bin folder> -DLIBDIR=<lib dir> -P stage.cmake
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

# The public headers exactly: every lib/*.h but the internal ones.
file(GLOB sources RELATIVE ${SOURCE}/lib ${SOURCE}/lib/*.h)
list(FILTER sources EXCLUDE REGEX "^(paths|board)\\.h$|_internal\\.h$")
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
