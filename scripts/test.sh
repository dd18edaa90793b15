#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest suites in an optimised build that treats warnings
# as errors, the host-and-core concurrency suites and the town prefetch under the thread sanitizer, the
# readers of outside data under the address and undefined-behaviour sanitizers, then each fuzz target
# briefly. After the main run it prints the time of the end-to-end tests of the 3D view.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh

jobs="$(nproc)"
cmake --preset ci
cmake --build --preset ci -j "$jobs"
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
[ "$status" -eq 0 ] || exit "$status"

# Only the suites that drive the game thread, the load thread and their hand-offs, and the town prefetch
# (the preset names them).
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# One clang tree with the address and undefined-behaviour sanitizers: the suites of the readers of outside
# data (the preset names them through their label), then each fuzz target briefly.
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
ctest --preset fuzz -j "$jobs"
