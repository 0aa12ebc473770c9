# Install layout, pkg-config file and CMake package, in three components that
# are the three Debian packages (cmake/TalvikDeb.cmake):
#
#   lib    <prefix>/<libdir>/libtalvik.so.0*             libtalvik0
#   dev    <prefix>/include/talvik/ (public headers)      libtalvik-dev
#          <prefix>/<libdir>/libtalvik.a, libtalvik.so
#          <prefix>/<libdir>/pkgconfig/talvik.pc
#          <prefix>/<libdir>/cmake/Talvik/                find_package(Talvik):
#                                                        Talvik::talvik (static),
#                                                        Talvik::talvik_shared
#   tools  <prefix>/bin/ and share/man/man1/              talvik-tools
#          (rangecal, drivetune, drivescope, boardsim, hdtcheck, ...)
#          <prefix>/libexec/talvik/ (the examples of demo/)
#          TALVIK_ROBOT_BIN_DIR/usbSearch, where the library looks for it
#
# <libdir> is Debian's multiarch folder (lib/x86_64-linux-gnu). The programs
# install themselves (cmake/TalvikPrograms.cmake); this file is included from
# the top-level CMakeLists.txt after their folders.
include(CMakePackageConfigHelpers)

set(TALVIK_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/talvik)
set(TALVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Talvik)

# The public headers (include/talvik/), as lib/CMakeLists.txt lists them.
list(TRANSFORM TALVIK_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/include/talvik/ OUTPUT_VARIABLE _talvik_headers)
install(FILES ${_talvik_headers} DESTINATION ${TALVIK_INCLUDE_SUBDIR} COMPONENT dev)

install(TARGETS talvik talvik_shared EXPORT TalvikTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
        INCLUDES DESTINATION ${TALVIK_INCLUDE_SUBDIR})
install(EXPORT TalvikTargets NAMESPACE Talvik:: DESTINATION ${TALVIK_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TalvikConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/TalvikConfig.cmake
                              INSTALL_DESTINATION ${TALVIK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TalvikConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TalvikConfig.cmake ${PROJECT_BINARY_DIR}/TalvikConfigVersion.cmake
        DESTINATION ${TALVIK_CMAKE_DIR} COMPONENT dev)

# talvik.pc finds its prefix from its own place, so the tree can be moved
# (a DESTDIR install, the Debian package under /usr).
file(RELATIVE_PATH TALVIK_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" TALVIK_PC_TO_PREFIX "${TALVIK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvik.pc.in ${PROJECT_BINARY_DIR}/talvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/talvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

install(PROGRAMS ${PROJECT_SOURCE_DIR}/robot/bin/usbSearch DESTINATION ${TALVIK_ROBOT_BIN_DIR} COMPONENT tools)

# Everything the install takes, as one target: a build that makes only some
# of its targets (scripts/cross-test.sh, with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY)
# builds this one before the packages.
get_property(_talvik_programs GLOBAL PROPERTY TALVIK_TOOLS)
get_property(_talvik_examples GLOBAL PROPERTY TALVIK_EXAMPLES)
add_custom_target(installables)
add_dependencies(installables talvik talvik_shared ${_talvik_programs} ${_talvik_examples})
