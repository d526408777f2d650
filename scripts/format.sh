#!/usr/bin/env bash
# Formats the C++ and JavaScript of the tree in place with .clang-format.
#   bash scripts/format.sh            every file the formatter owns
#   bash scripts/format.sh FILE...    just these
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=format-files.sh
source "$top/scripts/format-files.sh"
tool=$(kelvora_clang_format)
cd "$top"
if [ $# -gt 0 ]; then
  printf '%s\n' "$@"
else
  kelvora_format_files
fi | while IFS= read -r file; do
  "$tool" -i --style=file "$file"
done
