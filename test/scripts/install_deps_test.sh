#!/usr/bin/env bash
# scripts/install-deps.sh when the npm validators cannot be installed: a warning and success on a
# developer's machine, a failure with the same reason when CI is set. The script runs from a copy of the
# tree's scripts folder, with stand-ins on PATH: every Debian package reads as installed, apt-get and sudo
# must not be reached, and npm either fails (no registry) or succeeds without installing anything.
set -euo pipefail

source_script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_script" "$work/tree/scripts/install-deps.sh"

cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
printf 'install ok installed'
SH
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s must not run" >&2\nexit 99\n' "$tool" >"$work/bin/$tool"
done
chmod +x "$work/bin/"*

failures=0
# run_case <title> <npm behaviour: fail|empty> <CI value or -> <expected status: 0|nonzero> <expected text>
run_case() {
  local title="$1" npm_mode="$2" ci="$3" want_status="$4" want_text="$5"
  rm -rf "$work/tree/.tools"
  if [ "$npm_mode" = fail ]; then
    printf '#!/bin/sh\necho "npm ERR! network request failed" >&2\nexit 1\n' >"$work/bin/npm"
  else
    printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
  fi
  chmod +x "$work/bin/npm"
  local status=0 output
  if [ "$ci" = - ]; then
    output="$(env -u CI PATH="$work/bin:$PATH" bash "$work/tree/scripts/install-deps.sh" 2>&1)" || status=$?
  else
    output="$(env CI="$ci" PATH="$work/bin:$PATH" bash "$work/tree/scripts/install-deps.sh" 2>&1)" || status=$?
  fi
  local ok=1
  if [ "$want_status" = 0 ] && [ "$status" -ne 0 ]; then ok=0; fi
  if [ "$want_status" = nonzero ] && [ "$status" -eq 0 ]; then ok=0; fi
  if [ "$status" -eq 99 ] || [[ "$output" != *"$want_text"* ]]; then ok=0; fi
  if [ "$ok" -eq 1 ]; then
    echo "ok: $title"
  else
    echo "FAILED: $title (status $status, expected $want_status with \"$want_text\"); output:"
    printf '%s\n' "$output"
    failures=$((failures + 1))
  fi
}

run_case "npm cannot reach its registry, no CI: skipped with a warning" fail - 0 \
  "warning: could not install the npm validators; tests that need them are skipped"
run_case "npm cannot reach its registry, CI set: the run fails" fail true nonzero \
  "error: could not install the npm validators"
run_case "npm reports success but installs nothing, CI set: the run fails" empty 1 nonzero \
  "error: could not install the npm validators"
run_case "npm reports success but installs nothing, no CI: skipped with a warning" empty - 0 \
  "warning: could not install the npm validators; tests that need them are skipped"

# Validators already in place: npm is not asked again and CI passes.
mkdir -p "$work/tree/.tools/node/node_modules/gltf-validator" "$work/tree/.tools/node/node_modules/ktx-parse"
printf '#!/bin/sh\necho "npm must not run" >&2\nexit 99\n' >"$work/bin/npm"
status=0
output="$(env CI=true PATH="$work/bin:$PATH" bash "$work/tree/scripts/install-deps.sh" 2>&1)" || status=$?
if [ "$status" -eq 0 ] && [[ "$output" != *"could not install"* ]]; then
  echo "ok: validators in place, CI set: nothing installed, no message"
else
  echo "FAILED: validators in place (status $status); output:"
  printf '%s\n' "$output"
  failures=$((failures + 1))
fi

exit $((failures > 0))
