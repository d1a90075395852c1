#!/usr/bin/env bash
# The second README command: builds and runs every test.
#  0. the format check: every C++ source as scripts/format.sh leaves it;
#  1. the normal build (gcc, warnings as errors): the program, its tools and the benchmarks;
#  2. AddressSanitizer + UndefinedBehaviorSanitizer (clang) with the user interface: all tests
#     (Qt windows offscreen), the fuzz corpora replayed among them;
#  3. ThreadSanitizer (gcc) with the user interface, the threaded and window tests;
#  4. each libFuzzer target for a short run (built at the lowest priority while 2 and 3 test).
# TRELVIX_QUICK=1 runs step 1 with the tests, and all of them in that build, and nothing else.
# Builds use ccache when it is installed; CCACHE_BASEDIR makes clones in different folders share
# its hits.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Cores this process may use (taskset restricts them), not the machine's count.
jobs=$(nproc)
# The normal build's tests (TRELVIX_QUICK) run three to a core: a test waits on the real clock
# (the fake recorder's pictures, the product's bounds on the test clock) for about half its run,
# so one test a core leaves the cores idle. The sanitizer builds' tests, several times slower, run
# one to a core: three to a core overloads a machine whose other cores are busy.
test_jobs=$((jobs * 3))
start=$SECONDS
phase() { echo "== $1 (at $((SECONDS - start)) s)"; }
# Names every case a build's tests skipped, with the reason each gave (tests/support/TestMain.cpp
# prints them; CTest reports their groups as skipped, not passed).
skipped() {
  local log="$1/Testing/Temporary/LastTest.log" lines
  [ -f "$log" ] || return 0
  lines=$(grep -a '^trelvix-skipped: ' "$log" | sed 's/^trelvix-skipped: //' | sort -u || true)
  if [ -z "$lines" ]; then
    echo "$1: no case skipped"
  else
    echo "$1: $(printf '%s\n' "$lines" | wc -l) cases skipped:"
    printf '%s\n' "$lines" | sed 's/^/  /'
  fi
}
export QT_QPA_PLATFORM=offscreen
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$PWD")}"
# Debug information would otherwise tie each cached object to its clone's folder; four builds
# need more room than ccache's default.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}" CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-12G}"
# Unity builds (a folder's sources compiled eight to a file, as scripts/build.sh compiles them)
# cut each build to about a third.
common=(-G Ninja -DTRELVIX_TESTS=ON -DTRELVIX_WERROR=ON -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8)
# Debug information is line tables only (-g1), all a report's stack needs, at a fifth to a third
# less compile time; the tests' own sources, which only drive the product and the fake recorder,
# are optimised less than the rest (TRELVIX_TEST_OPTIONS), which halves their compile time.
# Sanitizer builds: light optimisation, so the tests stay quick.
san=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1"
  -DTRELVIX_TEST_OPTIONS=-O0)
normal=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DTRELVIX_TEST_OPTIONS=-O1)

phase "format check"
scripts/check-format.sh

quick=${TRELVIX_QUICK:-0}
phase "normal build"
# Every build here is a unity build, as scripts/build.sh's is: the same batches, so a file that
# leans on what an earlier file of its batch included builds the same way in both.
tests=OFF
[ "$quick" = "1" ] && tests=ON
cmake -S . -B build "${common[@]}" "${normal[@]}" -DTRELVIX_TESTS=$tests -DTRELVIX_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
if [ "$quick" = "1" ]; then
  phase "tests"
  ctest --test-dir build --output-on-failure -j"$test_jobs" --timeout 300
  skipped build
  exit 0
fi

phase "AddressSanitizer + UndefinedBehaviorSanitizer (clang, with the user interface)"
CC=clang CXX=clang++ cmake -S . -B build-asan "${common[@]}" "${san[@]}" -DTRELVIX_WITH_UI=ON \
  -DTRELVIX_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
# From here on the fuzz targets are built at the lowest priority: the tests wait on the real clock
# for part of their run, and the build takes only the time they leave.
mkdir -p build-fuzz
TRELVIX_FUZZ_STEP=build nice -n 19 scripts/fuzz.sh > build-fuzz/step.log 2>&1 &
fuzz_build=$!
kill_tree() { local child; for child in $(pgrep -P "$1"); do kill_tree "$child"; done; kill "$1" 2>/dev/null || true; }
trap 'kill_tree $fuzz_build' EXIT
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600
skipped build-asan

phase "ThreadSanitizer (gcc, with the user interface)"
cmake -S . -B build-tsan "${common[@]}" "${san[@]}" -DTRELVIX_WITH_UI=ON -DTRELVIX_FUZZ_REPLAY=OFF \
  -DTRELVIX_SANITIZE=thread >/dev/null
# Only the executables of the tests this phase runs, and what they run.
cmake --build build-tsan -j"$jobs" --target threaded_and_ui_tests
# Qt and libburn are not built with ThreadSanitizer: what they do inside themselves is ignored
# (ignore_noninstrumented_modules), and tests/tsan.supp names the Qt internals of the hand-overs
# through their queues; the project's own frames are never suppressed.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 600 -L 'threaded|ui'
skipped build-tsan

phase "fuzz targets (short runs)"
wait "$fuzz_build" || { cat build-fuzz/step.log; echo "fuzz: the targets did not build"; exit 1; }
trap - EXIT
TRELVIX_FUZZ_STEP=run scripts/fuzz.sh "${TRELVIX_FUZZ_SECONDS:-5}"
phase "all done"
