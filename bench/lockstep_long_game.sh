#!/usr/bin/env bash
# The long lockstep game (not part of the test command): four unpaced peers on the game's own world play
# until the hashed ticks asked for while a fifth connection sends hostile bytes, forged commands and forged
# departures; prints its progress every 10 s and its result, and exits non-zero when a peer disagreed, a
# command was late or a peer other than the leaver left.
#   bash bench/lockstep_long_game.sh [--ticks N] [--seed S] [--logs DIR]
# The build preset is SK_PRESET (ci by default); the ticks 100000 and the seed 7 by default.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

preset="${SK_PRESET:-ci}"
if [[ ! -d "build/$preset" ]]; then
  cmake --preset "$preset"
fi
cmake --build --preset "$preset" -j 4 --target sk_lockstep_long_game sk_lockstep_peer
exec "build/$preset/test/core/network/sk_lockstep_long_game" --ticks 100000 --seed 7 "$@"
