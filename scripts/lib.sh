# Shared by the set-up scripts: one line per stage, tool output kept in a log
# that is shown only when its step fails, and Ctrl-C that stops at once.
stage() { printf '==> %s\n' "$*" >&2; }

# The outermost script says "interrupted"; scripts it runs stay quiet.
if [[ -z "${DBGEN_SCRIPT_NESTED:-}" ]]; then
  export DBGEN_SCRIPT_NESTED=1
  dbgen_outermost=1
else
  dbgen_outermost=0
fi

# Ctrl-C, SIGTERM or SIGHUP: stop the step running now, then exit 130 (the
# script's EXIT trap cleans up).
dbgen_child=
dbgen_ticker=
dbgen_interrupted() {
  trap '' INT TERM HUP
  [[ -n "$dbgen_ticker" ]] && kill "$dbgen_ticker" 2>/dev/null
  if [[ -n "$dbgen_child" ]]; then
    kill -TERM -- "-$dbgen_child" 2>/dev/null || true
    wait "$dbgen_child" 2>/dev/null || true
  fi
  stop_lanes
  [[ $dbgen_outermost == 1 ]] && printf '\n==> interrupted\n' >&2
  exit 130
}
trap dbgen_interrupted INT TERM HUP

# stoppable COMMAND...: runs a long step in a process group of its own, so
# that a Ctrl-C reaches this script at once, which then stops the whole
# group; a tool that handles Ctrl-C itself (ctest goes on with the next
# test) cannot keep the run going. Returns the command's status.
stoppable() {
  stoppable_into "" "$@"
}
# stoppable_into LOG COMMAND...: the same with the output in LOG.
# A script run by another one is already in a process group of its own,
# which the outer script stops as a whole: its steps stay in that group.
stoppable_into() {
  local log=$1
  shift
  local own=(/usr/bin/setsid)
  [[ $dbgen_outermost == 1 ]] || own=()
  if [[ -n "$log" ]]; then
    "${own[@]}" "$@" >"$log" 2>&1 &
  else
    "${own[@]}" "$@" &
  fi
  dbgen_child=$!
  local rc=0
  wait "$dbgen_child" || rc=$?
  dbgen_child=
  return "$rc"
}

# A line a minute while a quiet step goes on, so a long build is seen to be alive.
ticking() {
  (
    nap=
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    minutes=0
    while :; do
      sleep "${DBGEN_TICK:-60}" </dev/null >/dev/null 2>&1 &
      nap=$!
      wait "$nap"
      minutes=$((minutes + 1))
      printf '    ... still going (%d min)\n' "$minutes" >&2
    done
  ) &
  dbgen_ticker=$!
}
stop_ticking() {
  kill "$dbgen_ticker" 2>/dev/null || true
  wait "$dbgen_ticker" 2>/dev/null || true
  dbgen_ticker=
}

# quietly LOG COMMAND...: runs the command with its output in LOG; on failure
# shows the log's end and stops.
quietly() {
  local log=$1 rc=0
  shift
  ticking
  stoppable_into "$log" "$@" || rc=$?
  stop_ticking
  [[ $rc == 0 ]] || failed_with_log "$log" "$@"
}

# failed_with_log LOG COMMAND...: says which step failed, shows its log's end, stops.
failed_with_log() {
  local log=$1
  shift
  echo "Failed: $*" >&2
  echo "---- last lines of $log ----" >&2
  tail -n 60 "$log" >&2
  exit 1
}

# quietly_here LOG COMMAND...: the same for a step that may need the
# terminal (sudo asking for a password); Ctrl-C reaches it directly.
quietly_here() {
  local log=$1 rc=0
  shift
  ticking
  "$@" >"$log" 2>&1 </dev/null || rc=$?
  stop_ticking
  [[ $rc == 0 ]] || failed_with_log "$log" "$@"
}

# in_background LOG COMMAND...: a step that runs beside the script's own
# ones, in a process group of its own, output in LOG; its id is in $!.
# Ctrl-C and stop_lanes stop it.
dbgen_lanes=()
in_background() {
  local log=$1
  shift
  /usr/bin/setsid "$@" >"$log" 2>&1 </dev/null &
  dbgen_lanes+=("$!")
}
stop_lanes() {
  local pid
  for pid in "${dbgen_lanes[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
  for pid in "${dbgen_lanes[@]}"; do wait "$pid" 2>/dev/null || true; done
  dbgen_lanes=()
}
# wait_lane PID LOG WHAT: waits for a step started by in_background; on
# failure says which, shows its log's end and stops.
wait_lane() {
  local pid=$1 log=$2 rc=0 lane lanes=()
  shift 2
  ticking
  wait "$pid" || rc=$?
  stop_ticking
  for lane in "${dbgen_lanes[@]}"; do [[ $lane == "$pid" ]] || lanes+=("$lane"); done
  dbgen_lanes=("${lanes[@]}")
  [[ $rc == 0 ]] || failed_with_log "$log" "$@"
}

# Compilations are cached across runs in build/ccache, so a build of
# unchanged sources only links. Sets dbgen_cache_args for cmake's configure
# step. The build folder is left out of the cache key: builds of the same
# configuration in two folders share their compilations.
dbgen_cache_args=()
compiler_cache() {
  if command -v ccache >/dev/null; then
    export CCACHE_DIR="$root/build/ccache" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
    dbgen_cache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  else
    dbgen_cache_args=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
  fi
}
