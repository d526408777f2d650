# The files the formatter owns, one per line, from git's index: the C++ and the
# JavaScript of the tree (data files and generated engines are not listed).
# Sourced by format.sh and check-format.sh.
kelvora_format_files() {
  git -C "$top" ls-files -- \
    'host/*.cpp' 'host/*.h' 'host/*.js' \
    'tools/*.cpp' 'tools/*.hpp' 'tools/*.h' 'tools/*.mjs' \
    'tests/*.cpp' 'tests/*.h' 'tests/*.mjs' 'tests/*.js' \
    'bench/*.cpp' 'bench/*.h' 'bench/*.mjs' 'bench/*.js' \
    'web/*.js'
}

# clang-format 14 (Debian 12) is the version the style was written for; another
# version may wrap a few lines differently.
kelvora_clang_format() {
  local tool=${CLANG_FORMAT:-}
  if [ -z "$tool" ]; then
    for candidate in clang-format-14 clang-format; do
      if command -v "$candidate" >/dev/null; then tool=$candidate; break; fi
    done
  fi
  if [ -z "$tool" ]; then
    echo "clang-format is not installed (Debian: apt-get install clang-format)" >&2
    return 1
  fi
  echo "$tool"
}
