# The Debian package of the whole install (cpack -G DEB in the build folder):
# library, headers, pkg-config and CMake files, programs, examples and the USB
# search script, under /usr and the robot's bin folder. Dependencies come from
# dpkg-shlibdeps, so a cross build (cmake/aarch64-linux-gnu.cmake) gives an
# arm64 package for the Raspberry Pi with arm64 dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvik)
set(CPACK_PACKAGE_VENDOR "Talvik")
set(CPACK_PACKAGE_CONTACT "Talvik developers <talvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Robot library and programs for a Raspberry Pi robot")
set(CPACK_PACKAGE_DESCRIPTION
    "The talvik robot library (touch display, soft keys, serial link to the I/O board,\n"
    "distance sensors, v-omega driving, hardware description table, images), the\n"
    "calibration and tuning programs rangecal, drivetune and drivescope, the\n"
    "simulated I/O board boardsim, hdtcheck and the example programs.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The display runs xset, xdpyinfo and fbset and wants the 100-dpi core fonts;
# building against the headers needs the X11 development files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "x11-xserver-utils, x11-utils, fbset, xfonts-100dpi")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libx11-dev, libxext-dev, pkg-config")
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# postinst: ldconfig (it replaces CPack's own), and the robot's bin folder
# goes to the robot's user, who edits hdt.txt there.
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/postinst.in ${PROJECT_BINARY_DIR}/deb/postinst @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
