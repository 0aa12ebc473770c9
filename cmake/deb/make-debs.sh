#!/bin/sh
# Makes the Debian packages of a built folder (three, and python3-talvik when
# the build has the Python module): each is one install
# component (cmake/TalvikInstall.cmake) under /usr, stripped, with its
# copyright file and changelog, a control file whose dependencies come from
# dpkg-shlibdeps, and md5sums. Run by the build's `deb` target.
#
#     make-debs.sh BUILD OUT
#
# The settings (version, soversion, arch, maintainer, libdir, robotbin,
# source, input) come from the build's deb-input/package.env.
# shellcheck disable=SC2154
set -eu
build=$1
out=$2
# shellcheck source=/dev/null # written by the configure step (cmake/deb/package.env.in)
. "$build/deb-input/package.env"
[ -n "$arch" ] || arch=$(dpkg --print-architecture)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/src/debian"
rm -f "$out"/*.deb
# dpkg-shlibdeps reads the source's control file: a minimal one does.
printf 'Source: talvik\n\nPackage: talvik\nArchitecture: any\n' >"$work/src/debian/control"

# stage PACKAGE COMPONENT: the component's files and the package's documents.
stage() {
    root=$work/$1
    DESTDIR=$root cmake --install "$build" --prefix /usr --component "$2" --strip >/dev/null
    doc=$root/usr/share/doc/$1
    mkdir -p "$doc" "$root/DEBIAN"
    cp "$source/cmake/deb/copyright" "$doc/copyright"
    gzip -9n <"$input/changelog" >"$doc/changelog.Debian.gz"
}
# depends FILE...: the shared libraries' packages the files need.
depends() {
    (cd "$work/src" && dpkg-shlibdeps -O -xlibtalvik0 "$@" 2>"$work/shlibdeps.err") |
        sed -n 's/^shlibs:Depends=//p'
}
# finish PACKAGE: permissions, md5sums, control, the .deb.
finish() {
    root=$work/$1
    find "$root" -type d -exec chmod 0755 {} +
    find "$root" -type f ! -perm -u+x -exec chmod 0644 {} +
    find "$root" -type f -perm -u+x -exec chmod 0755 {} +
    (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
        xargs -0 md5sum >DEBIAN/md5sums)
    chmod 0644 "$root/DEBIAN/md5sums"
    size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
    {
        printf 'Package: %s\nSource: talvik\nVersion: %s\nArchitecture: %s\n' "$1" "$version" "$arch"
        printf 'Maintainer: %s\nInstalled-Size: %s\n' "$maintainer" "$size"
        cat "$work/$1.fields"
    } >"$root/DEBIAN/control"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$out/${1}_${version}_$arch.deb" >/dev/null
}

lib=libtalvik0
stage $lib lib
so=$(cd "$work/$lib" && find . -name "libtalvik.so.$soversion.*" -type f)
printf 'libtalvik %s %s (>= %s)\n' "$soversion" "$lib" "${version%-*}" >"$work/$lib/DEBIAN/shlibs"
printf 'activate-noawait ldconfig\n' >"$work/$lib/DEBIAN/triggers"
chmod 0644 "$work/$lib/DEBIAN/shlibs" "$work/$lib/DEBIAN/triggers"
cat >"$work/$lib.fields" <<FIELDS
Depends: $(depends "$work/$lib/$so"), gstreamer1.0-plugins-base
Recommends: x11-xserver-utils, x11-utils, fbset, xfonts-100dpi, gstreamer1.0-plugins-good, gstreamer1.0-libcamera
Section: libs
Priority: optional
Multi-Arch: same
Description: robot library for a small Raspberry Pi robot (shared library)
 The talvik library drives a small robot: its touch display (an X window),
 soft keys, the serial link to the I/O board, infrared distance sensors,
 v-omega driving, the hardware description file, system information and
 image processing, and its camera.
 .
 This package holds the shared library. The display runs xset, xdpyinfo and
 fbset and uses the 100-dpi X fonts; the camera needs GStreamer's base
 plugins (conversion, scaling, appsink), and its good plugins for a USB camera
 or libcamera's plugin for the Raspberry Pi camera.
FIELDS
finish $lib

dev=libtalvik-dev
stage $dev dev
cat >"$work/$dev.fields" <<FIELDS
Depends: $lib (= $version), libx11-dev, libxext-dev, libgstreamer1.0-dev
Suggests: pkg-config, cmake
Section: libdevel
Priority: optional
Multi-Arch: same
Description: robot library for a small Raspberry Pi robot (development files)
 The talvik library drives a small robot: its touch display (an X window),
 soft keys, the serial link to the I/O board, infrared distance sensors,
 v-omega driving, the hardware description file, system information and
 image processing.
 .
 This package holds the C headers, the static library, the pkg-config file
 (talvik.pc) and the CMake package (find_package(Talvik)).
FIELDS
finish $dev

tools=talvik-tools
stage $tools tools
cp "$input/postinst" "$work/$tools/DEBIAN/postinst"
chmod 0755 "$work/$tools/DEBIAN/postinst"
overrides=$work/$tools/usr/share/lintian/overrides
mkdir -p "$overrides"
cp "$source/cmake/deb/talvik-tools.lintian-overrides" "$overrides/$tools"
programs=$(cd "$work/$tools" && find . -type f -perm -u+x ! -name usbSearch | sed "s|^\\.|$work/$tools|")
# shellcheck disable=SC2086 # the paths hold no spaces
cat >"$work/$tools.fields" <<FIELDS
Depends: $(depends $programs)
Recommends: x11-xserver-utils, x11-utils, fbset, xfonts-100dpi
Section: misc
Priority: optional
Description: robot programs for a small Raspberry Pi robot
 Programs of the talvik robot library: rangecal calibrates an infrared
 distance sensor and drivetune tunes the drive's speed controllers, both on
 the touch screen; boardsim plays the I/O board on a pseudo-terminal; hdtcheck
 checks the hardware description file. Also the library's example programs
 and the USB search script in the robot's fixed folder.
FIELDS
finish $tools

# The Python module: for the one interpreter version it was built for.
py=python3-talvik
if [ -n "$pyversion" ]; then
    stage $py python
    module=$(cd "$work/$py" && find . -name '_talvik*.so' -type f | sed "s|^\.|$work/$py|")
    next=$(echo "$pyversion" | awk -F. '{print $1 "." $2 + 1}')
    cat >"$work/$py.fields" <<FIELDS
Depends: $(depends $module), python3 (>= $pyversion~), python3 (<< $next), python3-numpy
Recommends: x11-xserver-utils, x11-utils, fbset, xfonts-100dpi
Section: python
Priority: optional
Description: robot library for a small Raspberry Pi robot (Python 3 module)
 The talvik library drives a small robot: its touch display (an X window),
 soft keys, the serial link to the I/O board, infrared distance sensors,
 v-omega driving, the hardware description file, system information and
 image processing.
 .
 This package holds the Python 3 module talvik: the library's calls with
 exceptions instead of result codes, with blocks that stop the robot, and
 numpy arrays for images.
FIELDS
    finish $py
fi
ls "$out"/*.deb
