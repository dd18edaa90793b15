#!/usr/bin/env bash
# Checks that every C++ source follows the style of its folder's .clang-format (the core's in Source/ and
# the folders linked to it, the host/tools style everywhere else). With --fix, reformats them in place.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" > /dev/null; then
  echo "check-format: $format not found (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -d '' sources < <(git ls-files -z --cached --others --exclude-standard -- \
    '*.cpp' '*.hpp' '*.h' '*.cc' ':!:build/**' ':!:.tools/**')
else
  mapfile -d '' sources < <(find Source host nerith platform tools test bench \
    \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0)
fi

if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${sources[@]}" | xargs -0 -r -n 64 -P "$(nproc)" "$format" -i --style=file
  exit 0
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${sources[@]}" | xargs -0 -r -n 64 -P "$(nproc)" "$format" --dry-run --Werror --style=file \
    2> "$log"; then
  grep -E '^[^ ].*(error|warning):' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#sources[@]} files follow their style"
