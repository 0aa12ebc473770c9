# The Debian packages, made by `cmake --build <build> --target deb` into
# <build>/deb/ (cmake/deb/make-debs.sh: one package per install component):
#
#   libtalvik0     the shared library (SONAME libtalvik.so.0), its shlibs file
#                  and the ldconfig trigger
#   libtalvik-dev  headers, static library, the .so link, talvik.pc and the
#                  CMake package; depends on libtalvik0, libx11-dev, libxext-dev
#   talvik-tools   the programs, their manual pages, the examples and usbSearch
#   python3-talvik the Python module (when the build has it)
#
# The library packages are Multi-Arch: same, so the arm64 ones of a cross
# build (cmake/aarch64-linux-gnu.cmake) install beside the machine's own.
# The maintainer: -DTALVIK_PACKAGE_MAINTAINER="Name <address>", or Debian's
# DEBFULLNAME and DEBEMAIL of the first configure.
set(_maintainer "Talvik developers <talvik@example.org>")
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(TALVIK_PACKAGE_MAINTAINER "${_maintainer}" CACHE STRING
    "Maintainer field of the Debian packages: \"Name <address>\"")
if(TALVIK_PACKAGE_MAINTAINER MATCHES "@example\\.org>$")
  message(STATUS "Debian packages: maintainer ${TALVIK_PACKAGE_MAINTAINER}; "
                 "set TALVIK_PACKAGE_MAINTAINER (or DEBFULLNAME and DEBEMAIL) to yours")
endif()
set(TALVIK_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the packages (the part after the version's dash)")

# The Debian architecture of what this build makes.
find_program(TALVIK_DPKG_ARCHITECTURE dpkg-architecture)
set(TALVIK_DEB_ARCH "")
if(TALVIK_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${TALVIK_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE TALVIK_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/package.env.in ${PROJECT_BINARY_DIR}/deb-input/package.env @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${PROJECT_BINARY_DIR}/deb-input/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/postinst.in ${PROJECT_BINARY_DIR}/deb-input/postinst @ONLY)
add_custom_target(deb
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/deb/make-debs.sh ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/deb
  USES_TERMINAL
  COMMENT "Debian packages in ${PROJECT_BINARY_DIR}/deb")
add_dependencies(deb installables)
if(TARGET _talvik)
  add_dependencies(deb _talvik)
endif()
