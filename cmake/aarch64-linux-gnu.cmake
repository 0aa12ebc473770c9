# Cross build for the robot's processor (Raspberry Pi, arm64) with Debian's
# g++-aarch64-linux-gnu and the arm64 development packages (multiarch:
# dpkg --add-architecture arm64; libx11-dev:arm64 ...). The libraries are
# found in /usr/lib/aarch64-linux-gnu of this system. Built programs and tests
# run here under qemu-user (scripts/cross-test.sh).
#
#     cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Test programs (ctest, GoogleTest discovery) run under qemu-user, the
# programs they start through binfmt_misc. All of them load the arm64 runtime
# of this system's multiarch folders (libc6:arm64, libstdc++6:arm64), not the
# cross toolchain's copy: qemu-user 7.2 with -L (QEMU_LD_PREFIX) hangs in a
# forked child.
find_program(TALVIK_QEMU_AARCH64 qemu-aarch64)
if(TALVIK_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVIK_QEMU_AARCH64})
endif()

# pkg-config (GStreamer for the camera) reads the arm64 packages' files, not this system's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
