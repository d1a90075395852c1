#!/usr/bin/env bash
# Configures and builds the client into build/ (program folder: build/bin), every file compiled
# alone: a unity build an earlier configure chose (the test command's) is turned off here.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELVIX_WERROR=ON \
  -DCMAKE_UNITY_BUILD=OFF "$@" >/dev/null
cmake --build build -j"$(nproc)"
