#!/usr/bin/env bash
# Builds the server, the load tool, the comparison relay and the micro-benchmarks, then prints
# their figures: the micro-benchmarks first, then the side-by-side table of mervox-server and the
# relay under the same load. Not run by ./test.sh or CI. Takes about ten minutes; the figures are
# only as steady as the machine is quiet (the table starts and ends with /proc/loadavg). The two
# targets run side by side and every fan-out is measured in rounds, the two in turns.
# Usage: ./bench.sh [--members N] [--seconds S] [--rounds R]
#                   [--only session|hundred|ten|latency|saturation] [--target server|relay]
#                   | --client | --ear
#   (defaults: 1000 members, 10 s per speech-rate run, 6 rounds, 3 of saturation, every phase,
#   both targets); with
#   --only or --target the micro-benchmarks are skipped. --client runs only the client window's
#   benchmark (long nicknames, large rosters, long lines), --ear only the delay from a talker's
#   mouth to a listener's ear (two clients and a server on SDL's disk driver, about a minute).
#   MERVOX_JOBS caps the parallel compiles.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES="cmake g++ make qt6-base-dev libsdl2-dev libgsm1-dev libsodium-dev libspeexdsp-dev libssl-dev openssl pkg-config libgtest-dev libbenchmark-dev"
tools/install-packages.sh $PACKAGES

BUILD=build
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVOX_SANITIZE=OFF >/dev/null
cmake --build "$BUILD" -j"${MERVOX_JOBS:-$(nproc)}" --target mervox-server mervox-load mervox-relay mervox-microbench mervox-clientbench \
    mervox mervox-earbench

if [ "${1:-}" = "--client" ]; then
    exec "$BUILD/bench/mervox-clientbench"
fi
if [ "${1:-}" = "--ear" ]; then
    exec "$BUILD/bench/mervox-earbench" "$BUILD"
fi

case " $* " in
    *" --only "* | *" --target "*) ;;
    *)
        echo "== micro-benchmarks"
        "$BUILD/bench/mervox-microbench" --benchmark_min_time=0.5
        echo
        ;;
esac
case " $* " in
    *" --only "* | *" --target "*) ;;
    *)
        echo "== the client window: long nicknames, large rosters, long lines"
        "$BUILD/bench/mervox-clientbench"
        echo
        echo "== mouth to ear: two clients and a server on SDL's disk driver"
        "$BUILD/bench/mervox-earbench" "$BUILD" || true
        echo
        ;;
esac
echo "== mervox-server against the epoll relay"
"$BUILD/bench/mervox-load" --server "$BUILD/mervox-server" --relay "$BUILD/bench/mervox-relay" "$@"
