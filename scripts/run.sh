#!/usr/bin/env bash
# Builds the programs (release) and runs the newest runnable one with the arguments given.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target v2atool
exec build/release/tools/v2atool/v2atool "$@"
