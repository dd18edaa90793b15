#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest suites in an optimised build that treats warnings
# as errors, the host-and-core concurrency suites and the town prefetch under the thread sanitizer, the
# readers of outside data under the address and undefined-behaviour sanitizers, then each fuzz target
# briefly. After the main run it prints the time of the end-to-end tests of the 3D view. The sanitizer
# trees' build and test logs are kept in build/logs/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

jobs="$(nproc)"
logs="$PWD/build/logs"
mkdir -p "$logs"
cmake --preset ci
for preset in tsan asan; do
  cmake --preset "$preset" > "$logs/$preset-configure.log" 2>&1 || { cat "$logs/$preset-configure.log"; exit 1; }
done
cmake --build --preset ci -j "$jobs"
# The main suites mostly wait on real-time game runs, so the two sanitizer trees build beside them at the
# lowest priority, on half the cores (their compilers and the suites' hosts then fit in memory).
(nice -n 19 cmake --build --preset tsan -j "$(( (jobs + 1) / 2 ))" &&
  nice -n 19 cmake --build --preset asan -j "$(( (jobs + 1) / 2 ))") > "$logs/sanitizer-build.log" 2>&1 &
sanitizer_build=$!
# The main run also writes a JUnit report. The line after it sums, from that report, the times of the
# end-to-end tests that draw the 3D view (those ctest's listing labels view3d), so that no test runs twice;
# a failed run still prints it before the script stops with ctest's status.
junit="$PWD/build/ci/Testing/junit.xml"
listing="$PWD/build/ci/Testing/tests.json"
rm -f "$junit" "$listing"
status=0
ctest --preset ci -j "$jobs" --output-junit "$junit" || status=$?
ctest --test-dir build/ci --show-only=json-v1 > "$listing" 2> /dev/null || true
python3 - "$listing" "$junit" <<'PY' || echo "end-to-end tests of the 3D view: no time (python3 could not read the reports)"
import json
import sys
import xml.etree.ElementTree as ET

try:
    with open(sys.argv[1]) as f:
        tests = json.load(f)["tests"]
    cases = ET.parse(sys.argv[2]).getroot().iter("testcase")
except (OSError, ValueError, KeyError, ET.ParseError) as error:
    print(f"end-to-end tests of the 3D view: no time (reading the run's reports: {error})")
    sys.exit(0)
view3d = {t["name"] for t in tests
          for p in t.get("properties", []) if p["name"] == "LABELS" and "view3d" in p["value"]}
count, seconds, failed = 0, 0.0, 0
for case in cases:
    if case.get("name") in view3d:
        count += 1
        seconds += float(case.get("time") or 0)
        failed += case.get("status") == "fail"
if count == 0:
    print("end-to-end tests of the 3D view: no time (no test labelled view3d ran)")
else:
    print(f"end-to-end tests of the 3D view: {count} test{'' if count == 1 else 's'}, {seconds:.1f} s"
          + (f", {failed} failed" if failed else ""))
PY
if [ "$status" -ne 0 ]; then
  wait "$sanitizer_build" || true
  exit "$status"
fi

if ! wait "$sanitizer_build"; then
  tail -n 60 "$logs/sanitizer-build.log"
  echo "the sanitizer builds failed: $logs/sanitizer-build.log"
  exit 1
fi

# The thread-sanitizer run (only the suites that drive the game thread, the load thread and their hand-offs,
# the town prefetch and the network suites that start threads; the preset names them) is a few long suites,
# so it runs beside the address and undefined-behaviour sanitizer run (the suites of the readers of outside
# data, named through their label) and then each fuzz target briefly. Its report follows theirs.
ctest --preset tsan -j "$jobs" > "$logs/tsan-tests.log" 2>&1 &
tsan_tests=$!
sanitizer_status=0
# These two yield the processor to the thread-sanitizer suites, whose peers keep the game's silence limits;
# a fuzz target runs for its set time whatever its share.
nice -n 10 ctest --preset asan -j "$jobs" || sanitizer_status=$?
nice -n 10 ctest --preset fuzz -j "$jobs" || sanitizer_status=$?
tsan_status=0
wait "$tsan_tests" || tsan_status=$?
cat "$logs/tsan-tests.log"
[ "$tsan_status" -eq 0 ] || exit "$tsan_status"
exit "$sanitizer_status"
