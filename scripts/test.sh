#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest suites in an optimised build that treats warnings
# as errors, the host-and-core concurrency suites and the town prefetch under the thread sanitizer, each
# fuzz target briefly and the readers of outside data under the address and undefined-behaviour
# sanitizers. After the main run it prints the time of the end-to-end tests of the 3D view. The sanitizer
# trees' build and test logs are kept in build/logs/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

started="$(date +%s)"
bash scripts/install-deps.sh

jobs="$(nproc)"
logs="$PWD/build/logs"
mkdir -p "$logs"
# The benchmark programs are never run by the tests: they build beside the main suites (below).
cmake --preset ci -DSK_BENCH_IN_ALL=OFF
for preset in tsan asan; do
  cmake --preset "$preset" > "$logs/$preset-configure.log" 2>&1 || { cat "$logs/$preset-configure.log"; exit 1; }
done
cmake --build --preset ci -j "$jobs"
built="$(date +%s)"
# The main suites mostly wait on real-time game runs, so the benchmark programs and the sanitizer trees build beside
# them at the lowest priority, one step after another: the benchmarks, the thread-sanitizer tree (only the suites that
# drive the game thread, the load thread and their hand-offs, the town prefetch and the network suites that start
# threads; the preset names them), then in the clang tree the fuzz targets, then the suites of the readers of outside
# data (named through their label). A step that starts while the main suites run takes half the cores (its compilers and
# the suites' hosts then fit in memory), one that starts after them all the cores. Each run starts as soon as what it
# needs is built: each fuzz target briefly, beside the rest of the build (a fuzz target runs for its set time whatever
# its share); the thread-sanitizer suites once the main suites are done too, since their peers keep the game's silence
# limits; the address and undefined-behaviour sanitizer suites last. The fuzz and the address-sanitizer runs yield the
# processor to the thread-sanitizer suites. Each status lands in a file; a failed build step ends the sanitizer work
# with its status.
rm -f "$logs"/*.status "$logs/main.done"
: > "$logs/sanitizer-build.log"
(
  # A step on half the cores that is still building when the main suites end is stopped and goes on on all
  # of them (the build keeps what it finished).
  build() {
    local share pid s
    while :; do
      share="$jobs"
      [ -e "$logs/main.done" ] || share="$(( (jobs + 1) / 2 ))"
      echo "== $(date -u +%T) cmake --build --preset $* -j $share" >> "$logs/sanitizer-build.log"
      setsid nice -n 19 cmake --build --preset "$@" -j "$share" >> "$logs/sanitizer-build.log" 2>&1 &
      pid=$!
      while [ "$share" != "$jobs" ] && [ ! -e "$logs/main.done" ] && kill -0 "$pid" 2> /dev/null; do sleep 1; done
      if [ "$share" != "$jobs" ] && kill -0 "$pid" 2> /dev/null; then
        kill -- -"$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        continue
      fi
      s=0
      wait "$pid" || s=$?
      [ "$s" -eq 0 ] && return 0
      echo 1 > "$logs/build.status"
      wait
      exit 0
    done
  }
  run() {
    local name="$1" s=0
    shift
    "$@" > "$logs/$name-tests.log" 2>&1 || s=$?
    echo "$s" > "$logs/$name.status"
  }
  build ci --target sk_benchmarks
  build tsan
  (
    while [ ! -e "$logs/main.done" ]; do sleep 1; done
    run tsan ctest --preset tsan -j "$jobs"
  ) &
  build asan --target sk_fuzzers
  run fuzz nice -n 10 ctest --preset fuzz -j "$jobs" &
  fuzz=$!
  build asan
  echo 0 > "$logs/build.status"
  # The fuzz run and this one share the clang tree's test records, so this one follows it.
  wait "$fuzz"
  run asan nice -n 10 ctest --preset asan -j "$jobs"
  wait
) &
sanitizers=$!
# The main run also writes a JUnit report. The line after it sums, from that report, the times of the
# end-to-end tests that draw the 3D view (those ctest's listing labels view3d), so that no test runs twice;
# a failed run still prints it before the script stops with ctest's status.
junit="$PWD/build/ci/Testing/junit.xml"
listing="$PWD/build/ci/Testing/tests.json"
rm -f "$junit" "$listing"
status=0
ctest --preset ci -j "$jobs" --output-junit "$junit" || status=$?
touch "$logs/main.done"
tested="$(date +%s)"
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
wait "$sanitizers" || true
if [ "$(cat "$logs/build.status" 2> /dev/null)" != 0 ]; then
  tail -n 60 "$logs/sanitizer-build.log"
  echo "the builds beside the main suites (benchmarks, sanitizer trees) failed: $logs/sanitizer-build.log"
  [ "$status" -ne 0 ] || status=1
  exit "$status"
fi
# The sanitizer runs' reports, each with its status (a missing status file counts as a failure).
for run in asan fuzz tsan; do
  cat "$logs/$run-tests.log"
  run_status="$(cat "$logs/$run.status" 2> /dev/null || echo 1)"
  [ "$run_status" -eq 0 ] || [ "$status" -ne 0 ] || status="$run_status"
done
# The last lines each failed main test printed, near the end, so that a log's tail shows why it failed.
if [ "$status" -ne 0 ]; then
  python3 - "$junit" <<'PY' || true
import sys
import xml.etree.ElementTree as ET

try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError) as error:
    print(f"the failed tests' output: not read ({error})")
    sys.exit(0)
for case in cases:
    if case.get("status") != "fail":
        continue
    out = case.find("system-out")
    lines = (out.text or "").splitlines() if out is not None else []
    # A failure's own words (a traceback, an assertion) come before the host log it quotes.
    first = next((i for i, line in enumerate(lines)
                  if line.startswith(("Traceback", "AssertionError")) or "Failure" in line), None)
    print(f"== what {case.get('name')} printed:")
    if first is not None and first < len(lines) - 40:
        print("\n".join(lines[first:first + 30]))
        print("[...]")
    print("\n".join(lines[-40:]))
PY
fi
# Where the run's time went, last, so that a log's tail shows it.
ended="$(date +%s)"
echo "test command: set-up and main build $((built - started)) s, main suites $((tested - built)) s, sanitizer" \
  "runs after them $((ended - tested)) s, in all $((ended - started)) s"
exit "$status"
