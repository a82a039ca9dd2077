#!/usr/bin/env bash
# Lines sent together on MariaDB: the program against a raw ODBC loop that
# sends 100 lines per call (Connector/ODBC's multi-statement option), the
# per-line raw loop and the mariadb client, at an added 0.5 ms round trip and
# at the loopback's own. Interleaved; medians.
# Usage: bench/mariadb.sh [repetitions] [inserts at 0.5 ms] [inserts at 0 ms]
set -euo pipefail
source "$(dirname "$0")/common.sh"
# 2,404 inserts and five create statements: the 2,409 statements of the issue's star schema.
reps=${1:-5} n_remote=${2:-2404} n_local=${3:-50000}
bench_build

start_mariadb

reset() {
  root_sql "drop database if exists $DBGEN_MARIADB_DATABASE; create database $DBGEN_MARIADB_DATABASE character set utf8mb4"
}
rows() { mariadb --no-defaults -S "$work/maria/sock" -u root -N -B -e "select count(*) from $DBGEN_MARIADB_DATABASE.Sales_fact"; }
run_program() {
  "${client[@]}" "$build/dbgeneration-cli" run "$work/s.sql" -d "bench_$where" -u "$user" \
    --password-env BENCH_PW --replace yes -q
}
# The raw loop sets the multi-statement option in its connection string, as the program does.
run_raw100() { "${client[@]}" "$build/bench_raw" 100 "DSN=bench_$where;OPTION=67108864" "$user" "$pw" "$work/s.sql"; }
# The savepoint a program could set for each call, in the raw loop: in a
# call of its own before every call, or at the end of every call. The
# program sets none.
CAUSE_OWN="savepoint in a call of its own" CAUSE_IN="savepoint at the end of each call"
run_raw100_own() {
  BENCH_RAW_BEFORE="savepoint dbgen_undo" "${client[@]}" "$build/bench_raw" 100 \
    "DSN=bench_$where;OPTION=67108864" "$user" "$pw" "$work/s.sql"
}
run_raw100_in() {
  BENCH_RAW_FIRST="savepoint dbgen_undo" BENCH_RAW_AFTER="savepoint dbgen_undo" "${client[@]}" "$build/bench_raw" 100 \
    "DSN=bench_$where;OPTION=67108864" "$user" "$pw" "$work/s.sql"
}
run_raw1() { "${client[@]}" "$build/bench_raw" 1 "bench_$where" "$user" "$pw" "$work/s.sql"; }
run_client() {
  "${client[@]}" mariadb --no-defaults --default-character-set=utf8mb4 -h 127.0.0.1 -P "$port" -u "$user" --password="$pw" \
    "$DBGEN_MARIADB_DATABASE" <"$work/s.client"
}

# The client needs a ';' after each statement; one transaction like the others.
client_script() {
  { echo "set autocommit = 0;"
    tr -d '\r' <"$work/s.sql" | awk '/^--/ { print; next } { print $0 ";" }'
    echo "commit;"; } >"$work/s.client"
}
local_port=$DBGEN_MARIADB_PORT
compare MariaDB "mariadb client" client remote local
