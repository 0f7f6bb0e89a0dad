#!/usr/bin/env bash
# Builds MERVOX and runs every test. Installs the Debian packages the build needs when they are
# missing. The test builds treat every compiler warning as an error, and first check that the
# C++ sources are laid out as .clang-format says. Usage: ./test.sh [--sanitize | --build-only |
# --fuzz SECONDS]
#   --sanitize: AddressSanitizer and UBSan build in build-asan
#   --fuzz SECONDS: builds the fuzz targets with clang in build-fuzz and runs each for SECONDS
#   (MERVOX_FUZZ_JOBS of them at once); fails on any crash, leak, time-out or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")"

# systemd brings systemd-analyze, with which the tests check the service unit; dpkg-dev the
# dpkg-shlibdeps that names the Debian package's dependencies; sox reads the WAV files the speech
# tests write; lintian and desktop-file-utils check the package and its desktop entry; xdg-utils
# brings the xdg-open that the link handler of run.sh is tried with.
PACKAGES="cmake g++ make qt6-base-dev libsdl2-dev libgsm1-dev libsodium-dev libspeexdsp-dev libssl-dev openssl pkg-config libgtest-dev libbenchmark-dev espeak-ng locales systemd sox libxcb1-dev dbus-daemon dpkg-dev lintian desktop-file-utils xdg-utils"
case "${1:-}" in
    --fuzz) PACKAGES="$PACKAGES clang libclang-rt-14-dev" ;;
    --build-only) ;;
    *) PACKAGES="$PACKAGES clang-format" ;;
esac
tools/install-packages.sh $PACKAGES

BUILD=build
CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVOX_SANITIZE=OFF -DMERVOX_TESTS=ON
            -DMERVOX_WERROR=ON)
TARGETS=()
BUILD_ONLY=0
case "${1:-}" in
    --build-only)
        # Only the two programs, in the same build as the tests (what ./run.sh needs).
        BUILD_ONLY=1
        TARGETS=(--target mervox mervox-server)
        ;;
    --sanitize)
        BUILD=build-asan
        CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DMERVOX_SANITIZE=ON -DMERVOX_TESTS=ON
                    -DMERVOX_WERROR=ON)
        export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
        export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
        export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
        ;;
    --fuzz)
        FUZZ_SECONDS="${2:-}"
        if ! [[ "$FUZZ_SECONDS" =~ ^[1-9][0-9]*$ ]]; then
            echo "usage: $0 --fuzz SECONDS" >&2
            exit 2
        fi
        exec tests/fuzz/run.sh "$FUZZ_SECONDS"
        ;;
    "") ;;
    *)
        echo "usage: $0 [--sanitize | --build-only | --fuzz SECONDS]" >&2
        exit 2
        ;;
esac

# The layering of src/: Qt, SDL and window-system headers only in the folders that talk to them
# (os, sockets, sound, kit, kit/qt and the programs' folders), and no circle between the folders
# (what the per-folder libraries of CMakeLists.txt build on).
[ "$BUILD_ONLY" -eq 1 ] || tests/check_layers.sh
if [ "$BUILD_ONLY" -eq 0 ]; then
    # The layout of every C++ file of the program, its tests and its benchmarks.
    if ! find src tests bench resources -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format --dry-run --Werror; then
        echo "Some files are not laid out as .clang-format says: run clang-format -i on them." >&2
        exit 1
    fi
fi
# MERVOX_JOBS caps the parallel compiles and tests (several checkouts building on one machine).
JOBS="${MERVOX_JOBS:-$(nproc)}"
cmake -S . -B "$BUILD" "${CMAKE_ARGS[@]}" >/dev/null
cmake --build "$BUILD" -j"$JOBS" "${TARGETS[@]}"
[ "$BUILD_ONLY" -eq 1 ] && exit 0
export QT_QPA_PLATFORM=offscreen
# The fault suite (tests/fault) writes its figures here; they are shown whether or not it passed.
rm -f "$BUILD/fault-figures.txt"
status=0
ctest --test-dir "$BUILD" --output-on-failure --no-tests=error -j"$JOBS" --timeout 300 || status=$?
if [ -f "$BUILD/fault-figures.txt" ]; then
    echo "Fault suite figures ($BUILD):"
    sort "$BUILD/fault-figures.txt"
fi
exit "$status"
