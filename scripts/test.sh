#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test but the long ones (run those with: scripts/test.sh -L long).
# Extra arguments go to ctest. Each stage prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stage.sh
stage setup bash scripts/setup.sh
jobs=$(nproc)
configure() {
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVO_SANITIZE=ON -DTARVO_BENCH=OFF -DTARVO_WERROR=ON >/dev/null
}
stage configure configure
stage build cmake --build build/test -j "$jobs"
# Configured and built again with nothing changed, the build has no work:
# work here would be done again at every start of scripts/run.sh. (A dry
# run cannot tell: it always lists the check of the source globs.)
unchanged() {
  configure
  local work
  work=$(cmake --build build/test -j "$jobs" -- -d explain 2>&1)
  if ! grep -qx 'ninja: no work to do.' <<<"$work"; then
    printf 'The build had work to do with nothing changed:\n%s\n' "$work" >&2
    return 1
  fi
}
stage "build again unchanged" unchanged
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
if [ $# -eq 0 ]; then set -- -LE long; fi
cd build/test
# One test more than there are cores: the window tests wait on their frames
# part of the time, and the extra one fills it.
stage tests ctest --output-on-failure -j "$((jobs + 1))" "$@"
