#!/usr/bin/env bash
# display_run.sh <xvfb-run> <screen> <command...>: runs a display test under xvfb-run on the virtual display
# that ctest handed out from the pool (CTEST_RESOURCE_GROUP_0_DISPLAYS="id:N,slots:1"). Each display of the
# pool looks for its free server number from a base of its own, so displays started side by side never race
# for one number. Run outside the pool (ctest without the resource file, or by hand), the base comes from the
# process id. The server does not reset when its last client leaves (-noreset): a test that talks to it after
# the program under test has ended (a last xdotool step) would otherwise race the reset.
set -euo pipefail
xvfb_run=$1
screen=$2
shift 2
if [[ "${CTEST_RESOURCE_GROUP_0_DISPLAYS:-}" =~ id:([0-9]+) ]]; then
  base=$((100 + BASH_REMATCH[1] * 50))
else
  base=$((1000 + ($$ % 400) * 20))
fi
exec "$xvfb_run" -n "$base" -a -s "-screen 0 $screen -noreset" "$@"
