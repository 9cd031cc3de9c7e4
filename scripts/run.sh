#!/usr/bin/env bash
# Builds the release binary and runs Tarvo; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Of the configure output only the ROM folder lines are shown, or all of it when it fails.
if ! configured=$(cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF 2>&1); then
  printf '%s\n' "$configured" >&2
  exit 1
fi
printf '%s\n' "$configured" | grep -E '^-- ROM (folder|files)' || true
cmake --build build/release --target tarvo
exec build/release/cmd/tarvo/tarvo "$@"
