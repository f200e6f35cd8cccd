#!/usr/bin/env bash
# Lays out every C++ file of the repository as .clang-format says.
#   scripts/format.sh           rewrites the files that differ
#   scripts/format.sh --check   names them and fails; changes nothing (CI)
# Tables and the chat's call-record lines keep their own layout between
# "// clang-format off" and "// clang-format on".
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! "$format" --style=file "$f" | cmp -s - "$f"; then
      echo "format: $f differs from .clang-format (scripts/format.sh rewrites it)"
      bad=1
    fi
  done
  exit $bad
fi
"$format" --style=file -i "${files[@]}"
