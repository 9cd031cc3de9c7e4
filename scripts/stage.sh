# Sourced by the CI and test scripts: `stage NAME COMMAND...` runs one stage,
# prints how long it took (wall time, and the processor time of everything it
# ran) and, when it fails, which stage failed and after how long, then stops
# the script with the stage's status.

# Processor seconds (user + system) of the shell's finished children so far.
stage_cpu_ticks() {
  local stat fields
  read -r stat </proc/$$/stat
  read -r -a fields <<<"${stat##*) }"
  # After the command's name come the state (field 3) ... cutime (16), cstime (17).
  echo $((fields[13] + fields[14]))
}

stage() {
  local name=$1 start=$SECONDS status=0 ticks hz cpu
  shift
  echo "== stage: $name"
  ticks=$(stage_cpu_ticks)
  "$@" || status=$?
  hz=$(getconf CLK_TCK)
  cpu=$((($(stage_cpu_ticks) - ticks) / hz))
  if [ "$status" -ne 0 ]; then
    echo "== stage $name FAILED after $((SECONDS - start)) s, $cpu CPU-s (status $status)"
    exit "$status"
  fi
  echo "== stage $name took $((SECONDS - start)) s, $cpu CPU-s"
}
