#!/usr/bin/env bash
# Checks that the C++ and JavaScript of the tree are formatted as .clang-format
# says; lists the files that are not (with the difference) and exits 1, or 0 when
# all are. Changes nothing.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=format-files.sh
source "$top/scripts/format-files.sh"
tool=$(kelvora_clang_format) || exit 2
cd "$top"
different=0
while IFS= read -r file; do
  if ! "$tool" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - >&2; then
    different=$((different + 1))
  fi
done < <(kelvora_format_files)
if [ "$different" -gt 0 ]; then
  echo "check-format: $different file(s) differ from .clang-format; run bash scripts/format.sh" >&2
  exit 1
fi
