#!/usr/bin/env bash
# Checks that the tree is formatted as scripts/format.sh leaves it; shows each
# difference and exits 1, or 0 when there is none. Changes nothing.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=format-files.sh
source "$top/scripts/format-files.sh"
clang_format=$(kelvora_clang_format) || exit 2
prettier=$(kelvora_prettier) || exit 2
cd "$top"
different=0
while IFS= read -r file; do
  if ! "$clang_format" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - >&2; then
    different=$((different + 1))
  fi
done < <(kelvora_cpp_files)
mapfile -t js < <(kelvora_js_files)
# Prettier names the files it would change (exit 1 then); each is shown as a diff.
while IFS= read -r file; do
  "$prettier" --stdin-filepath "$file" <"$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - >&2 || true
  different=$((different + 1))
done < <("$prettier" --list-different "${js[@]}" || true)
if [ "$different" -gt 0 ]; then
  echo "check-format: $different file(s) are not formatted; run bash scripts/format.sh" >&2
  exit 1
fi
echo "check-format: every file is formatted"
