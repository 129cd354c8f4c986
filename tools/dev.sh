#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds, and then either
# starts the program ("run"), runs every test ("test"), or builds the Debian
# package ("package", its path printed last).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          fonts-ipafont-gothic xvfb xauth desktop-file-utils dbus-daemon
          libbenchmark-dev clang libclang-rt-14-dev libxcb1-dev
          ccache dpkg-dev lintian appstream file qt6-base-private-dev
          libfontconfig-dev libsqlite3-dev sqlite3 lld)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if ((${#missing[@]})); then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

build() { # build-dir [cmake options...]
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j"$(nproc)"
}

stage() { # name command...: runs the command and tells how long it took
    local name=$1 started=$SECONDS
    shift
    "$@"
    echo "== $name: $((SECONDS - started)) s" >&2
}

case "${1:-}" in
run)
    install_missing
    source tools/package-flags.sh
    build build "${package_options[@]}"
    exec tools/run-demo.sh build
    ;;
test)
    stage "packages" install_missing
    # Built as the package is, so that the package is made from what the
    # tests ran. The benchmarks are built beside the tests, so that no change
    # leaves them unbuildable; tools/run-bench.sh runs them.
    source tools/package-flags.sh
    stage "build" build build "${package_options[@]}" -DQUORRIX_BUILD_BENCH=ON
    # One job more than processors: several tests spend most of their time
    # waiting for a server, a timer or a child program.
    jobs=$(($(nproc) + 1))
    stage "tests" ctest --test-dir build -j"$jobs" --output-on-failure
    # The Debian package, made from that build and checked.
    QUORRIX_PACKAGE_FROM=build stage "package check" bash tools/check-package.sh
    # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
    # built by clang, which compiles it faster and builds the fuzz targets
    # in the same pass. At -O1 with line tables only, which is all the
    # sanitizers' reports need.
    # CMake keeps the compiler a build folder was first configured with: a
    # sanitizer build that an older loop made with gcc is configured anew.
    if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-asan/CMakeCache.txt; then
        rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
    fi
    CC=clang CXX=clang++ stage "sanitizer build" build build-asan -DQUORRIX_SANITIZE=address,undefined -DQUORRIX_BUILD_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
    ASAN_OPTIONS=detect_leaks=1 stage "sanitizer tests" ctest --test-dir build-asan -j"$jobs" --output-on-failure
    # Each fuzz target briefly, from its seeds.
    QUORRIX_FUZZ_FROM=build-asan stage "fuzzers" bash tools/run-fuzz.sh "${QUORRIX_FUZZ_SECONDS:-20}"
    echo "== in all: $SECONDS s" >&2
    ;;
package)
    install_missing
    exec bash tools/build-package.sh
    ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac
