#!/usr/bin/env bash
# Lines sent together against one round trip per line, on PostgreSQL, at the
# loopback's own round trip and at an added 0.5 ms (a delaying forwarder in
# front of the server). Runs interleaved; medians are reported.
# Usage: bench/pipeline.sh [repetitions] [lines at 0 ms] [lines at 0.5 ms]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5} n_local=${2:-200000} n_remote=${3:-20000}
"$root/scripts/install-deps" bench
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDBGEN_TESTS=OFF -DDBGEN_BENCH=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
proxy_pid=
cleanup() {
  [[ -n $proxy_pid ]] && kill "$proxy_pid" 2>/dev/null || true
  "$root/scripts/pg-server" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
eval "$(DBGEN_PG_SERVER_OPTIONS="-c autovacuum=off -c checkpoint_timeout=1h -c max_wal_size=8GB" \
  taskset -c 1 "$root/scripts/pg-server" start "$work/pg")"
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg=(); [[ $(id -u) -eq 0 ]] && as_pg=(runuser -u postgres --)
proxy_port=$((DBGEN_PG_PORT + 1))
taskset -c 1 "$build/latency_proxy" "$proxy_port" "$DBGEN_PG_PORT" 250 &
proxy_pid=$!

pg_driver=$(dpkg -L odbc-postgresql | grep -m1 '/psqlodbcw\.so$')
mkdir -p "$work/odbc"
: >"$work/odbc/odbcinst.ini"
for name in local:$DBGEN_PG_PORT remote:$proxy_port; do
  printf '[bench_%s]\nDriver=%s\nServername=127.0.0.1\nPort=%s\nDatabase=%s\nProtocol=7.4-2\n\n' \
    "${name%%:*}" "$pg_driver" "${name#*:}" "$DBGEN_PG_DATABASE" >>"$work/odbc/odbc.ini"
done
export ODBCSYSINI="$work/odbc" PGPASSWORD="$DBGEN_PG_PASSWORD" BENCH_PW="$DBGEN_PG_PASSWORD"
client=(taskset -c 0)

reset() {
  "${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -p "$DBGEN_PG_PORT" -U postgres -d "$DBGEN_PG_DATABASE" -q \
    -c "drop schema public cascade" -c "create schema public authorization $DBGEN_PG_USER" -c checkpoint >/dev/null 2>&1
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

echo "## Lines sent together (PostgreSQL, psqlODBC Protocol=7.4-2; medians of $reps interleaved runs)"
echo
echo "| round trip | lines | program s | per-line raw loop s | psql -1 -f s | raw / program | psql / program | program statements/s |"
echo "|---|---|---|---|---|---|---|---|"
for where in local remote; do
  n=$n_local port=$DBGEN_PG_PORT rtt="loopback"
  [[ $where == remote ]] && n=$n_remote port=$proxy_port rtt="+0.5 ms"
  "$build/bench_run" gen "$work/s.sql" "$n"
  # psql needs a ';' after each statement and reads LF lines.
  tr -d '\r' <"$work/s.sql" | awk '/^--/ { print; next } { print $0 ";" }' >"$work/s.psql"
  : >"$work/tool"; : >"$work/raw"; : >"$work/psql"
  for ((i = 0; i < reps; i++)); do
    reset
    seconds "${client[@]}" "$build/dbgeneration-cli" run "$work/s.sql" -d "bench_$where" -u "$DBGEN_PG_USER" \
      --password-env BENCH_PW --replace yes -q >>"$work/tool"
    reset
    "${client[@]}" "$build/bench_run" raw "bench_$where" "$DBGEN_PG_USER" "$DBGEN_PG_PASSWORD" "$work/s.sql" |
      cut -d' ' -f1 >>"$work/raw"
    reset
    seconds "${client[@]}" psql -X -q -1 -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$DBGEN_PG_USER" \
      -d "$DBGEN_PG_DATABASE" -f "$work/s.psql" >>"$work/psql"
  done
  t=$(median <"$work/tool"); r=$(median <"$work/raw"); p=$(median <"$work/psql")
  awk -v w="$rtt" -v n="$n" -v t="$t" -v r="$r" -v p="$p" 'BEGIN {
    printf "| %s | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f |\n", w, n, t, r, p, r / t, p / t, n / t }'
done
