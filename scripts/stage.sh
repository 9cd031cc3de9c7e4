# Sourced by the CI and test scripts: `stage NAME COMMAND...` runs one stage,
# prints how long it took and, when it fails, which stage failed and after
# how long, then stops the script with the stage's status.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== stage: $name"
  "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "== stage $name FAILED after $((SECONDS - start)) s (status $status)"
    exit "$status"
  fi
  echo "== stage $name took $((SECONDS - start)) s"
}
