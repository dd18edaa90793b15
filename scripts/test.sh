#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest suites in an optimised build that treats warnings
# as errors, the host-and-core concurrency suites and the town prefetch under the thread sanitizer, then
# each fuzz target briefly.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

jobs="$(nproc)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

# Only the suites that drive the game thread, the load thread and their hand-offs, and the town prefetch
# (the preset names them).
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz -j "$jobs"
