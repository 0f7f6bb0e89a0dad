#!/usr/bin/env bash
# Builds the Debian package mervox_VERSION_ARCH.deb in this directory: a release build of the two
# programs in build-package/, then CPack. Installs the Debian packages the build needs when they
# are missing (as ./test.sh does); MERVOX_JOBS caps the parallel compiles, as for ./test.sh.
# Then lintian checks it. Install it with: sudo apt install ./mervox_*.deb
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES="cmake g++ make qt6-base-dev libsdl2-dev libgsm1-dev libsodium-dev libspeexdsp-dev libssl-dev openssl pkg-config dpkg-dev lintian"
tools/install-packages.sh $PACKAGES

BUILD=build-package
# Debian's hardening flags (all of them, bindnow too), as a package that Debian builds gets them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMERVOX_SANITIZE=OFF -DMERVOX_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$BUILD" -j"${MERVOX_JOBS:-$(nproc)}"
rm -f "$BUILD"/mervox_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
for deb in "$BUILD"/mervox_*.deb; do
    cp "$deb" .
    echo "Built ${deb##*/}"
    # Debian's checks of a package: an error or a warning fails the build. What README says
    # stays (the placeholder contact) is overridden inside the package.
    lintian --fail-on error,warning "${deb##*/}"
done
