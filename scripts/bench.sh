#!/usr/bin/env bash
# Builds the release build and runs every benchmark binary (or the ones named).
# window_cost_bench runs the program and a floor program side by side on a
# virtual display (Xvfb) and gives each one's CPU share and their ratio;
# TARVO_WINDOW_SECONDS sets how long each setting is measured (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTARVO_BENCH=ON >/dev/null
cmake --build build/release
for b in $(find build/release -name '*_bench' -type f -executable | sort); do
  if [ $# -eq 0 ] || [[ " $* " == *" $(basename "$b") "* ]]; then "$b"; fi
done
