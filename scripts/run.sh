#!/usr/bin/env bash
# Builds the release binary and runs Tarvo; arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release --target tarvo
exec build/release/cmd/tarvo/tarvo "$@"
