#!/usr/bin/env bash
# Builds the programs (release) and runs the game host with the arguments given; the game's own
# arguments follow "--", for example: bash scripts/run.sh -- --data-dir /path/to/vhorak
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target skarvendel_host
exec build/release/host/skarvendel_host/skarvendel_host "$@"
