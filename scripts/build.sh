#!/usr/bin/env bash
# Configures and builds the client into build/ (program folder: build/bin) with full debug
# information, as a unity build: a folder's sources compiled eight to a file, the batches the test
# command's builds compile. The lighter flags an earlier configure chose (the test command's) are
# turned off here.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVIX_WERROR=ON \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g -DNDEBUG" -DTRELVIX_TEST_OPTIONS= "$@" >/dev/null
cmake --build build -j"$(nproc)"
