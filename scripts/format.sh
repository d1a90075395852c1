#!/usr/bin/env bash
# Formats the project's C++ sources in place with clang-format and the root .clang-format.
# Run it before committing; scripts/check-format.sh (part of the test command) fails on a file
# it would change. `scripts/format.sh --list` prints the files it covers, NUL-separated.
# The data tables (*.inc) keep their own column layout and are not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
# Formatting differs between clang-format releases: the check uses Debian 12's, release 14.
CLANG_FORMAT="${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}"
list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.h' '*.cpp'
  else
    find . \( -path './build*' -o -path './.git' \) -prune -o \
      -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0'
  fi
}
if [ "${1:-}" = "--list" ]; then list; exit 0; fi
if [ -z "$CLANG_FORMAT" ]; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Two passes: clang-format 14 settles a braced list with trailing comments only on the second.
for pass in 1 2; do
  list | xargs -0 -r -P "$(nproc)" -n 25 "$CLANG_FORMAT" -i
done
