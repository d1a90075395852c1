#!/usr/bin/env bash
# Fails, naming each file and line, when a C++ source is not as scripts/format.sh leaves it.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}"
if [ -z "$CLANG_FORMAT" ]; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if ! scripts/format.sh --list | xargs -0 -r -P "$(nproc)" -n 25 "$CLANG_FORMAT" --dry-run --Werror; then
  echo "format check: the files above are not formatted; run scripts/format.sh and commit the result" >&2
  exit 1
fi
echo "format check: $(scripts/format.sh --list | tr -cd '\0' | wc -c) files formatted"
