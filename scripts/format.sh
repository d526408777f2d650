#!/usr/bin/env bash
# Formats the tree in place: the C++ with clang-format (.clang-format), the
# JavaScript with Prettier (.prettierrc.json).
#   bash scripts/format.sh            every file the formatters own
#   bash scripts/format.sh FILE...    just these
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=format-files.sh
source "$top/scripts/format-files.sh"
cd "$top"
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(kelvora_cpp_files; kelvora_js_files)
fi
cpp=() js=()
for file in "${files[@]}"; do
  case "$file" in
    *.cpp | *.h) cpp+=("$file") ;;
    *.js | *.mjs) js+=("$file") ;;
  esac
done
if [ ${#cpp[@]} -gt 0 ]; then "$(kelvora_clang_format)" -i --style=file "${cpp[@]}"; fi
if [ ${#js[@]} -gt 0 ]; then "$(kelvora_prettier)" --log-level warn --write "${js[@]}"; fi
