# Install layout, pkg-config file and CMake package.
#
#   <prefix>/include/talvik/        the public headers (#include "talvik.h")
#   <prefix>/lib/                   libtalvik.a, libtalvik.so
#   <prefix>/lib/pkgconfig/         talvik.pc
#   <prefix>/lib/cmake/Talvik/      find_package(Talvik): Talvik::talvik (static),
#                                   Talvik::talvik_shared
#   <prefix>/bin/                   rangecal, drivetune, drivescope, boardsim, hdtcheck, ...
#   <prefix>/libexec/talvik/        the small example programs of demo/
#   TALVIK_ROBOT_BIN_DIR            usbSearch, where the library looks for it
#
# The programs are whatever targets demo/, tools/ and sim/ define; included
# from the top-level CMakeLists.txt after those folders.
include(CMakePackageConfigHelpers)

set(TALVIK_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/talvik)
set(TALVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Talvik)

# Public headers: every lib/*.h but the internal ones.
file(GLOB _talvik_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lib/*.h)
list(FILTER _talvik_headers EXCLUDE REGEX "/(paths|board)\\.h$|_internal\\.h$")
install(FILES ${_talvik_headers} DESTINATION ${TALVIK_INCLUDE_SUBDIR})

install(TARGETS talvik talvik_shared EXPORT TalvikTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${TALVIK_INCLUDE_SUBDIR})
install(EXPORT TalvikTargets NAMESPACE Talvik:: DESTINATION ${TALVIK_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TalvikConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/TalvikConfig.cmake
                              INSTALL_DESTINATION ${TALVIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TalvikConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TalvikConfig.cmake ${PROJECT_BINARY_DIR}/TalvikConfigVersion.cmake
        DESTINATION ${TALVIK_CMAKE_DIR})

# talvik.pc finds its prefix from its own place, so the tree can be moved
# (a DESTDIR install, the Debian package under /usr).
file(RELATIVE_PATH TALVIK_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" TALVIK_PC_TO_PREFIX "${TALVIK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvik.pc.in ${PROJECT_BINARY_DIR}/talvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/talvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Everything the install takes, as one target: a build that makes only some
# of its targets (scripts/cross-test.sh, with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY)
# builds this one before cpack.
add_custom_target(installables)
add_dependencies(installables talvik talvik_shared)

# The programs: those of demo/CALIB.dir, the simulator and the tools into
# bin/; the examples of demo/ (generic names) into libexec/talvik/.
foreach(dir demo tools sim)
  get_property(_targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${_targets})
    get_target_property(_type ${t} TYPE)
    if(NOT _type STREQUAL "EXECUTABLE")
      continue()
    endif()
    add_dependencies(installables ${t})
    get_target_property(_sources ${t} SOURCES)
    if(dir STREQUAL "demo" AND NOT _sources MATCHES "/CALIB\\.dir/")
      install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/talvik)
    else()
      install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endforeach()
endforeach()

install(PROGRAMS ${PROJECT_SOURCE_DIR}/robot/bin/usbSearch DESTINATION ${TALVIK_ROBOT_BIN_DIR})
