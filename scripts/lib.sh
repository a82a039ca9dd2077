# Shared by the set-up scripts: one line per stage, tool output kept in a log
# that is shown only when its step fails.
stage() { printf '==> %s\n' "$*" >&2; }

# quietly LOG COMMAND...: runs the command with its output in LOG; on failure
# shows the log's end and stops.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "Failed: $*" >&2
    echo "---- last lines of $log ----" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
}
