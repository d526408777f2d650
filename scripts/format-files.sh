# The files the formatters own, from git's index (data files and the generated
# engine are not listed), and where the formatters are. Sourced by format.sh and
# check-format.sh.
kelvora_cpp_files() {
  git -C "$top" ls-files -- \
    'host/*.cpp' 'host/*.h' 'tools/*.cpp' 'tools/*.h' \
    'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h'
}

kelvora_js_files() {
  git -C "$top" ls-files -- \
    'web/*.js' 'host/*.js' 'tools/*.mjs' 'tools/*.js' \
    'tests/*.mjs' 'tests/*.js' 'bench/*.mjs' 'bench/*.js' \
    ':!:web/engine/*.template.js'
}

# clang-format 14 (Debian 12) is the version the C++ style was written for;
# another version may wrap a few lines differently.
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

# Prettier at the version package-lock.json pins (scripts/deps.sh installs it).
kelvora_prettier() {
  local tool=$top/node_modules/.bin/prettier
  if [ ! -x "$tool" ]; then
    echo "prettier is not installed: run npm ci in $top (scripts/deps.sh does)" >&2
    return 1
  fi
  echo "$tool"
}
