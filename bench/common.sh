# Shared by the benchmark scripts (sourced): a release build, a work folder
# cleaned on every exit, timing of whole processes, medians.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench"

bench_build() {
  "$root/scripts/install-deps" bench
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBGEN_TESTS=OFF -DDBGEN_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target dbgeneration-cli bench_run bench_raw latency_proxy >/dev/null
}

# Commands run on exit, last registered first.
cleanups=()
on_exit() { cleanups=("$*" "${cleanups[@]}"); }
run_cleanups() { local c; for c in "${cleanups[@]}"; do eval "$c" || true; done; }
trap run_cleanups EXIT
trap 'exit 130' INT TERM

work=$(mktemp -d)
chmod 755 "$work"
on_exit rm -rf "$work"
mkdir -p "$work/odbc"
: >"$work/odbc/odbcinst.ini"
export ODBCSYSINI="$work/odbc"

# The client on CPU 0; the server and the delaying forwarder on CPU 1.
client=(taskset -c 0)

# start_proxy TARGET_PORT: BENCH_DELAY_US (default 250) microseconds each way,
# twice that more per round trip, on the first free port above the target's;
# sets proxy_port.
delay_us=${BENCH_DELAY_US:-250}
start_proxy() {
  local port pid
  for ((port = $1 + 1; port < $1 + 100; port++)); do
    taskset -c 1 "$build/latency_proxy" "$port" "$1" "$delay_us" 2>/dev/null &
    pid=$!
    sleep 0.2
    if kill -0 "$pid" 2>/dev/null; then
      on_exit kill "$pid"
      proxy_port=$port
      return
    fi
  done
  echo "no free port for the latency proxy" >&2
  exit 1
}

# start_mariadb: the benchmark's MariaDB server on CPU 1, no flush at each
# commit and room for the larger scripts in memory (as the PostgreSQL one,
# fsync off), the latency proxy in front of it, and the data sources
# bench_local and bench_remote, stopped on exit; sets the DBGEN_MARIADB_*
# variables, user, pw and BENCH_PW. root_sql runs a statement as the
# server's administrator, bare output.
start_mariadb() {
  on_exit '"$root/scripts/mariadb-server" stop "$work/maria"'
  eval "$(taskset -c 1 "$root/scripts/mariadb-server" start "$work/maria")"
  root_sql "set global innodb_flush_log_at_trx_commit = 0; set global innodb_buffer_pool_size = 256 * 1024 * 1024"
  start_proxy "$DBGEN_MARIADB_PORT"
  local driver name
  driver=$(ls /usr/lib/*/odbc/libmaodbc.so | head -1)
  for name in local:$DBGEN_MARIADB_PORT remote:$proxy_port; do
    printf '[bench_%s]\nDriver=%s\nServer=127.0.0.1\nPort=%s\nDatabase=%s\n\n' \
      "${name%%:*}" "$driver" "${name#*:}" "$DBGEN_MARIADB_DATABASE" >>"$work/odbc/odbc.ini"
  done
  export BENCH_PW="$DBGEN_MARIADB_PASSWORD"
  user=$DBGEN_MARIADB_USER pw=$DBGEN_MARIADB_PASSWORD
}
root_sql() { mariadb --no-defaults -S "$work/maria/sock" -u root -N -B -e "$1"; }

# start_pg: a private PostgreSQL server on CPU 1, stopped on exit, with no
# autovacuum or timed checkpoint landing inside one run and not another;
# sets the DBGEN_PG_* variables, pgbin, as_pg (the server's own user, for
# its administrator) and pg_driver.
start_pg() {
  on_exit '"$root/scripts/pg-server" stop "$work/pg"'
  eval "$(DBGEN_PG_SERVER_OPTIONS="-c autovacuum=off -c checkpoint_timeout=1h -c max_wal_size=8GB" \
    taskset -c 1 "$root/scripts/pg-server" start "$work/pg")"
  pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
  as_pg=()
  if [[ $(id -u) -eq 0 ]]; then as_pg=(runuser -u postgres --); fi
  pg_driver=$(dpkg -L odbc-postgresql | grep -m1 '/psqlodbcw\.so$')
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# seconds COMMAND...: wall time of the whole process, start-up and connection included.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

# measure REPS RESET ROWS NAME... : runs every named runner (a shell function
# run_NAME that starts its process with "${client[@]}") once per repetition,
# interleaved and rotated so that no runner always comes first, RESET before
# each and ROWS (which prints the fact table's row count) after each, checked
# against $n; leaves the times in $work/t_NAME.
measure() {
  local reps=$1 reset=$2 rows=$3 i j k name got
  shift 3
  local names=("$@")
  for name in "${names[@]}"; do : >"$work/t_$name"; done
  for ((i = 0; i < reps; i++)); do
    for ((j = 0; j < ${#names[@]}; j++)); do
      k=$(((i + j) % ${#names[@]}))
      name=${names[$k]}
      "$reset"
      seconds "run_$name" >>"$work/t_$name"
      got=$("$rows")
      [[ $got == "$n" ]] || { echo "$name left $got rows, not $n" >&2; exit 1; }
    done
  done
}

load_note() { echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# paired A B: the median over repetitions of A's time / B's time in the same repetition.
paired() { paste "$work/t_$1" "$work/t_$2" | awk '{ print $1 / $2 }' | median; }

# cause_row LABEL STATEMENTS: one row of the savepoint table, from the runners
# raw100, raw100_own, raw100_in and program.
cause_row() {
  awk -v w="$1" -v n="$2" -v r="$(median <"$work/t_raw100")" -v o="$(median <"$work/t_raw100_own")" \
    -v i="$(median <"$work/t_raw100_in")" -v t="$(median <"$work/t_program")" -v pr="$(paired program raw100)" \
    -v po="$(paired program raw100_own)" 'BEGIN {
    printf "| %s | %d | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f |\n", w, n, r, o, i, t, o / r, i / r, pr, po }'
}
# The script names the two variants of the raw loop: CAUSE_OWN (runner
# raw100_own) and CAUSE_IN (runner raw100_in).
cause_header() {
  echo "| round trip | statements | raw 100 per call s | raw 100, $CAUSE_OWN s | raw 100, $CAUSE_IN s | program s | $CAUSE_OWN / raw 100 | $CAUSE_IN / raw 100 | program / raw 100, paired | program / $CAUSE_OWN, paired |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
}
# spread NAME...: every time of each runner, sorted, on stderr.
spread() { local x; for x in "$@"; do echo "  $x: $(sort -g "$work/t_$x" | tr '\n' ' ')" >&2; done; }

# compare DATABASE CLIENT_HEAD BOLD WHERE...: the benchmark's tables, one row
# per round trip (WHERE: local or remote, in that order of rows), for the
# program against the raw loops and the database's own client. The script
# defines the runners and reset, rows, client_script (makes the client's file
# from $work/s.sql), n_local, n_remote, local_port; BOLD names the ratio the
# target is about besides program / raw 100: "line" or "client".
compare() {
  local db=$1 client_head=$2 bold=$3 t r l c
  shift 3
  local main=() causes=()
  for where in "$@"; do
    n=$n_local port=$local_port rtt="loopback"
    [[ $where == remote ]] && n=$n_remote port=$proxy_port rtt="+$(awk -v d="$delay_us" 'BEGIN { print 2 * d / 1000 }') ms"
    "$build/bench_run" gen "$work/s.sql" "$n"
    client_script
    echo "$rtt, $n inserts: $(load_note)" >&2
    measure "$reps" reset rows program raw100 raw1 client raw100_own raw100_in
    spread program raw100 raw1 client raw100_own raw100_in
    t=$(median <"$work/t_program") r=$(median <"$work/t_raw100") l=$(median <"$work/t_raw1") c=$(median <"$work/t_client")
    main+=("$(awk -v w="$rtt" -v n="$((n + 5))" -v t="$t" -v r="$r" -v l="$l" -v c="$c" -v b="$bold" 'BEGIN {
      lf = b == "line" ? "**%.2f**" : "%.2f"; cf = b == "client" ? "**%.2f**" : "%.2f"
      printf "| %s | %d | %.3f | %.3f | %.3f | %.3f | **%.2f** | " lf " | " cf " | %.0f |", w, n, t, r, l, c, t / r, l / t, c / t, n / t }')")
    causes+=("$(cause_row "$rtt" "$((n + 5))")")
  done
  echo "## Lines sent together ($db; medians of $reps interleaved runs; $(date -u '+%F %H:%M') UTC)"
  echo
  echo "| round trip | statements | program s | raw 100 per call s | raw per line s | $client_head s | program / raw 100 | raw per line / program | $client_head / program | program statements/s |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${main[@]}"
  echo
  cause_header
  printf '%s\n' "${causes[@]}"
  echo
  load_note
}
