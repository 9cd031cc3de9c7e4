#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a while.
#
#   scripts/fuzz.sh [seconds] [target...]     # default: 60 s, every target
#
# The corpus grows in $TARVO_FUZZ_CORPUS (default ~/.cache/tarvo-fuzz), outside
# the repository, starting from fuzz/seeds. A target's findings (crash-*,
# leak-*, timeout-*) land in $TARVO_FUZZ_CORPUS/findings/<target>/; keep each
# one that shows a fault under fuzz/regressions/<target>/ once it is fixed.
# Prints one line per target: the inputs run and the findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift

packages=(clang-16 libclang-rt-16-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
scripts/setup.sh
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build=build/fuzz
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTARVO_SANITIZE=ON -DTARVO_FUZZ=ON -DTARVO_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

corpus=${TARVO_FUZZ_CORPUS:-$HOME/.cache/tarvo-fuzz}
status=0
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t" "$corpus/findings/$t"
  seeds=()
  [ -d "fuzz/seeds/$t" ] && seeds+=("fuzz/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && seeds+=("fuzz/regressions/$t")
  log="$corpus/findings/$t/last.log"
  stamp="$corpus/findings/$t/.started"
  touch "$stamp"
  set +e
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$corpus/findings/$t/" "$corpus/$t" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  found=$(find "$corpus/findings/$t" -maxdepth 1 -type f -newer "$stamp" ! -name last.log ! -name .started | wc -l)
  echo "$t: ${runs} inputs run, ${found} findings"
  if [ $rc -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    echo "  see $log"
  fi
done
exit $status
