#!/usr/bin/env bash
# Lines sent together on PostgreSQL: the program against a raw ODBC loop that
# sends 100 lines per call, the per-line raw loop and psql -1, at the
# loopback's own round trip and at an added 0.5 ms. Interleaved; medians.
# Usage: bench/pipeline.sh [repetitions] [lines at 0 ms] [lines at 0.5 ms]
# (BENCH_DELAY_US=500 for 1 ms more per round trip)
set -euo pipefail
source "$(dirname "$0")/common.sh"
reps=${1:-5} n_local=${2:-200000} n_remote=${3:-20000}
bench_build

start_pg
start_proxy "$DBGEN_PG_PORT"

for name in local:$DBGEN_PG_PORT remote:$proxy_port; do
  printf '[bench_%s]\nDriver=%s\nServername=127.0.0.1\nPort=%s\nDatabase=%s\nProtocol=7.4-2\n\n' \
    "${name%%:*}" "$pg_driver" "${name#*:}" "$DBGEN_PG_DATABASE" >>"$work/odbc/odbc.ini"
done
export PGPASSWORD="$DBGEN_PG_PASSWORD" BENCH_PW="$DBGEN_PG_PASSWORD"

reset() {
  "${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -p "$DBGEN_PG_PORT" -U postgres -d "$DBGEN_PG_DATABASE" -q \
    -c "drop schema public cascade" -c "create schema public authorization $DBGEN_PG_USER" -c checkpoint >/dev/null 2>&1
}
rows() {
  "${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -p "$DBGEN_PG_PORT" -U postgres -d "$DBGEN_PG_DATABASE" -Atq \
    -c "select count(*) from public.sales_fact"
}
run_program() {
  "${client[@]}" "$build/dbgeneration-cli" run "$work/s.sql" -d "bench_$where" -u "$DBGEN_PG_USER" \
    --password-env BENCH_PW --replace yes -q
}
# The true floor: psqlODBC with Protocol=7.4-0 sends each call as it is.
# With the data source's 7.4-2 it adds a savepoint of its own to every call
# (one transaction id each), which the program turns off too.
run_raw100() {
  "${client[@]}" "$build/bench_raw" 100 "DSN=bench_$where;Protocol=7.4-0" "$DBGEN_PG_USER" "$DBGEN_PG_PASSWORD" "$work/s.sql"
}
# For the causes: the data source as it is (7.4-2), and the true floor with
# the run's proof at the end of every call, as the program sends it.
CAUSE_OWN="Protocol=7.4-2" CAUSE_IN="the run's proof at the end of each call"
run_raw100_own() { "${client[@]}" "$build/bench_raw" 100 "bench_$where" "$DBGEN_PG_USER" "$DBGEN_PG_PASSWORD" "$work/s.sql"; }
proof="select cast(case when pg_catalog.current_setting('dbgen_m.run', true) operator(pg_catalog.=) 'on' then '1' else 'dbgen_m:' operator(pg_catalog.||) pg_catalog.current_setting('dbgen_m.kept', true) end as pg_catalog.int4)"
run_raw100_in() {
  BENCH_RAW_FIRST="set local \"dbgen_m.run\" = 'on';set \"dbgen_m.kept\" = 'yes'" BENCH_RAW_AFTER="$proof" \
    "${client[@]}" "$build/bench_raw" 100 "DSN=bench_$where;Protocol=7.4-0" "$DBGEN_PG_USER" "$DBGEN_PG_PASSWORD" "$work/s.sql"
}
run_raw1() { "${client[@]}" "$build/bench_raw" 1 "bench_$where" "$DBGEN_PG_USER" "$DBGEN_PG_PASSWORD" "$work/s.sql"; }
run_client() {
  "${client[@]}" psql -X -q -1 -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U "$DBGEN_PG_USER" \
    -d "$DBGEN_PG_DATABASE" -f "$work/s.client"
}

# psql needs a ';' after each statement and reads LF lines.
client_script() { tr -d '\r' <"$work/s.sql" | awk '/^--/ { print; next } { print $0 ";" }' >"$work/s.client"; }
local_port=$DBGEN_PG_PORT
compare PostgreSQL "psql -1 -f" line local remote

# What a successful run costs everyone else: transaction ids, counted from
# another session (the next id to be handed out, before and after).
next_xid() {
  "${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -p "$DBGEN_PG_PORT" -U postgres -d "$DBGEN_PG_DATABASE" -Atq \
    -c "select txid_snapshot_xmax(txid_current_snapshot())"
}
where=local port=$DBGEN_PG_PORT
echo
echo "| runner | transaction ids per successful run of $n_remote inserts |"
echo "|---|---|"
"$build/bench_run" gen "$work/s.sql" "$n_remote"
client_script
for name in program client raw100 raw100_own; do
  reset
  before=$(next_xid)
  "run_$name" >/dev/null
  echo "| $name | $(($(next_xid) - before)) |"
done
