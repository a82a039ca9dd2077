#!/usr/bin/env bash
# A reader of the rows a run is loading, on the primary and on a streaming
# hot standby: `select count(*)` of the table while the run's transaction
# holds N inserted rows (the run waits on its last line), after another
# session has committed, once with the program and once with psql -1 holding
# the same rows. Snapshots of a transaction with many subtransactions
# overflow and make such a reader look each row up in pg_subtrans; a run with
# none costs readers what psql -1 costs them. Medians of the reads.
# Usage: bench/standby_reader.sh [rows] [reads]
set -euo pipefail
source "$(dirname "$0")/common.sh"
n=${1:-100000} reads=${2:-15}
bench_build

on_exit '"$root/scripts/pg-standby" stop "$work/sb"'
eval "$(taskset -c 1 "$root/scripts/pg-standby" start "$work/sb")"
pg_driver=$(dpkg -L odbc-postgresql | grep -m1 '/psqlodbcw\.so$')
printf '[bench_primary]\nDriver=%s\nServername=127.0.0.1\nPort=%s\nDatabase=%s\n\n' \
  "$pg_driver" "$DBGEN_PGSB_PRIMARY_PORT" "$DBGEN_PGSB_DATABASE" >>"$work/odbc/odbc.ini"
export PGPASSWORD="$DBGEN_PGSB_PASSWORD" BENCH_PW="$DBGEN_PGSB_PASSWORD"
sql() { psql -X -qAt -h 127.0.0.1 -p "$1" -U "$DBGEN_PGSB_USER" -d "$DBGEN_PGSB_DATABASE" -c "$2"; }

# The table exists and is committed; the run adds rows to it and then waits.
sql "$DBGEN_PGSB_PRIMARY_PORT" "create table loaded (id integer, note text)"
{
  for ((i = 1; i <= n; i++)); do echo "insert into loaded values ($i, 'row $i');"; done
  echo "select pg_sleep(3600);"
} >"$work/s.sql"

# reads PORT: milliseconds of each count(*), one per line.
reads() {
  local i
  for ((i = 0; i < reads; i++)); do
    psql -X -qAt -h 127.0.0.1 -p "$1" -U "$DBGEN_PGSB_USER" -d "$DBGEN_PGSB_DATABASE" \
      -c '\timing on' -c "select count(*) from loaded" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p'
  done
}
# measure NAME COMMAND...: starts the loader, waits until it sleeps on its
# last line, commits another transaction, and times the reads on both servers.
measure_loader() {
  local name=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  until [[ $(sql "$DBGEN_PGSB_PRIMARY_PORT" "select count(*) from pg_stat_activity where query like 'select pg_sleep(3600)%'") == 1 ]]; do
    sleep 0.2
  done
  sql "$DBGEN_PGSB_PRIMARY_PORT" "create table if not exists other (a int); insert into other values (1)"
  sleep 1  # the standby replays it
  reads "$DBGEN_PGSB_PRIMARY_PORT" >"$work/p_$name"
  reads "$DBGEN_PGSB_STANDBY_PORT" >"$work/s_$name"
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sql "$DBGEN_PGSB_PRIMARY_PORT" "select pg_terminate_backend(pid) from pg_stat_activity where query like 'select pg_sleep(3600)%'" >/dev/null
}

measure_loader program "${client[@]}" "$build/dbgeneration-cli" run --statements "$work/s.sql" -d bench_primary \
  -u "$DBGEN_PGSB_USER" --password-env BENCH_PW -q
measure_loader client "${client[@]}" psql -X -q -1 -h 127.0.0.1 -p "$DBGEN_PGSB_PRIMARY_PORT" -U "$DBGEN_PGSB_USER" \
  -d "$DBGEN_PGSB_DATABASE" -f "$work/s.sql"
pp=$(median <"$work/p_program") pc=$(median <"$work/p_client")
sp=$(median <"$work/s_program") sc=$(median <"$work/s_client")
echo "## A reader of rows being loaded ($n uncommitted rows; medians of $reads reads; $(date -u '+%F %H:%M') UTC)"
echo
echo "| server | count(*) while the program holds them, ms | while psql -1 holds them, ms | program / psql |"
echo "|---|---|---|---|"
awk -v p="$pp" -v c="$pc" 'BEGIN { printf "| primary | %.1f | %.1f | **%.2f** |\n", p, c, p / c }'
awk -v p="$sp" -v c="$sc" 'BEGIN { printf "| hot standby | %.1f | %.1f | **%.2f** |\n", p, c, p / c }'
echo
load_note
