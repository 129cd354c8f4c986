#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds, and then either
# starts the program ("run"), runs every test ("test"), or builds the Debian
# package ("package", its path printed last).
set -euo pipefail
cd "$(dirname "$0")/.."

# What the builds need, and what only the tests and the package check need:
# the test command installs the second set while its first build compiles.
BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libbenchmark-dev clang libclang-rt-14-dev libxcb1-dev ccache dpkg-dev
                qt6-base-private-dev libfontconfig-dev libsqlite3-dev lld)
TEST_PACKAGES=(fonts-ipafont-gothic xvfb xauth desktop-file-utils dbus-daemon
               lintian appstream file sqlite3)

missing_of() { # package...: those not installed
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

install_missing() { # package...
    local missing
    mapfile -t missing < <(missing_of "$@")
    if ((${#missing[@]})); then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        if [ -z "${lists_updated:-}" ]; then
            $sudo apt-get update -qq
            lists_updated=1
        fi
        # Nothing here uses what these packages only recommend (a second
        # Japanese font, GTK and Qt's theme for it, X's bitmap fonts, Vulkan
        # drivers, Qt's translations, Perl's mail and web modules): left out,
        # a sixth of the packages and 45% of the download.
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

build() { # build-dir [cmake options...]; $niceness, when set, lowers the compile's priority
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >/dev/null
    nice -n "${niceness:-0}" cmake --build "$dir" -j"$(nproc)"
}

stage() { # name command...: runs the command and tells how long it took
    local name=$1 started=$SECONDS status=0
    shift
    "$@" || status=$?
    echo "== $name: $((SECONDS - started)) s" >&2
    return "$status"
}

# Stages that run beside others: start_beside runs its command in a process
# group of its own with the output kept in a file, which finish_beside shows
# once the command has ended, failing as it failed. A command that ends early
# (a stage failed, or Ctrl+C) ends what still runs beside it.
beside_logs=
declare -A beside_pids=()
start_beside() { # name command...
    local name=$1
    shift
    [ -n "$beside_logs" ] || beside_logs=$(mktemp -d)
    set -m
    ("$@" > "$beside_logs/$name.log" 2>&1) &
    beside_pids[$name]=$!
    set +m
}
finish_beside() { # name
    local name=$1 status=0
    wait "${beside_pids[$name]}" || status=$?
    unset "beside_pids[$name]"
    cat "$beside_logs/$name.log"
    return "$status"
}
stop_beside() {
    local name
    for name in "${!beside_pids[@]}"; do
        # dpkg stopped half way leaves the system's packages broken.
        [ "$name" = "test packages" ] || kill -TERM -- "-${beside_pids[$name]}" 2>/dev/null || true
    done
    wait
    for name in "${!beside_pids[@]}"; do
        cat "$beside_logs/$name.log" 2>/dev/null || true
    done
    [ -z "$beside_logs" ] || rm -rf "$beside_logs"
}
trap stop_beside EXIT
trap 'exit 130' INT TERM

release_checks() { # the tests of the package's build, then the package made from it and checked
    local status=0
    # One job more than processors: several tests spend most of their time
    # waiting for a server, a timer or a child program.
    stage "tests" ctest --test-dir build -j"$(($(nproc) + 1))" --output-on-failure || status=1
    QUORRIX_PACKAGE_FROM=build stage "package check" bash tools/check-package.sh || status=1
    return "$status"
}

case "${1:-}" in
run)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    source tools/package-flags.sh
    build build "${package_options[@]}"
    exec tools/run-demo.sh build
    ;;
test)
    # Each stage tells its time. Stages that mostly wait (on the network, on
    # timers and child programs) run beside ones that compute.
    stage "packages" install_missing "${BUILD_PACKAGES[@]}"
    # sudo asks for its password here, not beside the build.
    if [ "$(id -u)" -ne 0 ] && [ -n "$(missing_of "${TEST_PACKAGES[@]}")" ]; then
        sudo -v
    fi
    start_beside "test packages" stage "test packages" install_missing "${TEST_PACKAGES[@]}"
    # Built as the package is, so that the package is made from what the
    # tests ran. The benchmarks are built beside the tests, so that no change
    # leaves them unbuildable; tools/run-bench.sh runs them.
    source tools/package-flags.sh
    stage "build" build build "${package_options[@]}" -DQUORRIX_BUILD_BENCH=ON
    finish_beside "test packages"
    # The tests, then the Debian package made from that build and checked,
    # run beside the sanitizer build, which at the lowest priority takes only
    # the processor time they leave.
    start_beside "release checks" release_checks
    # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
    # built by clang, which compiles it faster and builds the fuzz targets
    # in the same pass. At -O1 with line tables only, which is all the
    # sanitizers' reports need.
    # CMake keeps the compiler a build folder was first configured with: a
    # sanitizer build that an older loop made with gcc is configured anew.
    if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang' build-asan/CMakeCache.txt; then
        rm -rf build-asan/CMakeCache.txt build-asan/CMakeFiles
    fi
    failed=0
    CC=clang CXX=clang++ niceness=19 stage "sanitizer build" build build-asan \
        -DQUORRIX_SANITIZE=address,undefined -DQUORRIX_BUILD_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld || failed=1
    finish_beside "release checks" || failed=1
    [ "$failed" -eq 0 ]
    # Each fuzz target briefly, from its seeds, beside the sanitizer suite.
    # At the same priority, since a fuzz run is timed: 30 s beside the suite
    # give each target four fifths of the processor time 20 s alone did.
    start_beside "fuzzers" stage "fuzzers" env QUORRIX_FUZZ_FROM=build-asan \
        bash tools/run-fuzz.sh "${QUORRIX_FUZZ_SECONDS:-30}"
    ASAN_OPTIONS=detect_leaks=1 stage "sanitizer tests" ctest --test-dir build-asan -j"$(($(nproc) + 1))" --output-on-failure || failed=1
    finish_beside "fuzzers" || failed=1
    echo "== in all: $SECONDS s" >&2
    [ "$failed" -eq 0 ]
    ;;
package)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    exec bash tools/build-package.sh
    ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac
