#!/usr/bin/env bash
# Formats every C++ file of the repository with clang-format and .clang-format.
# With --check it changes nothing, lists the files that differ and exits 1
# when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || bash scripts/setup.sh
# A .clang-format that clang-format cannot read stops here, not as "formatted".
clang-format --dump-config >/dev/null
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
jobs=$(nproc)
if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 50 clang-format -i
  exit 0
fi
# clang-format names each file that differs in its first complaint.
differ=$(printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 40 sh -c 'clang-format --dry-run -Werror --ferror-limit=1 "$@" 2>&1 >/dev/null |
    sed -n "s/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p"' _ | sort -u)
if [ -n "$differ" ]; then
  echo "Not formatted (run scripts/format.sh):"
  sed 's/^/  /' <<<"$differ"
  exit 1
fi
echo "Every C++ file is formatted."
