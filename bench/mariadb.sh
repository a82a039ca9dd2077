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

on_exit '"$root/scripts/mariadb-server" stop "$work/maria"'
eval "$(taskset -c 1 "$root/scripts/mariadb-server" start "$work/maria")"
root_sql() { mariadb --no-defaults -S "$work/maria/sock" -u root -e "$1"; }
# As the PostgreSQL benchmark server (fsync off): no flush at each commit;
# and room for the larger script in memory.
root_sql "set global innodb_flush_log_at_trx_commit = 0; set global innodb_buffer_pool_size = 256 * 1024 * 1024"
start_proxy "$DBGEN_MARIADB_PORT"

driver=$(ls /usr/lib/*/odbc/libmaodbc.so | head -1)
for name in local:$DBGEN_MARIADB_PORT remote:$proxy_port; do
  printf '[bench_%s]\nDriver=%s\nServer=127.0.0.1\nPort=%s\nDatabase=%s\n\n' \
    "${name%%:*}" "$driver" "${name#*:}" "$DBGEN_MARIADB_DATABASE" >>"$work/odbc/odbc.ini"
done
export BENCH_PW="$DBGEN_MARIADB_PASSWORD"
user=$DBGEN_MARIADB_USER pw=$DBGEN_MARIADB_PASSWORD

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
# The program's savepoint pattern in the raw loop: the mark set in a call of
# its own before every call (as the program does), or at the end of every call.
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
    "$DBGEN_MARIADB_DATABASE" <"$work/s.mariadb"
}

main=() causes=()
for where in remote local; do
  n=$n_remote port=$proxy_port rtt="+0.5 ms"
  [[ $where == local ]] && n=$n_local port=$DBGEN_MARIADB_PORT rtt="loopback"
  "$build/bench_run" gen "$work/s.sql" "$n"
  # The client needs a ';' after each statement; one transaction like the others.
  { echo "set autocommit = 0;"
    tr -d '\r' <"$work/s.sql" | awk '/^--/ { print; next } { print $0 ";" }'
    echo "commit;"; } >"$work/s.mariadb"
  echo "$rtt, $n inserts: $(load_note)" >&2
  measure "$reps" reset rows program raw100 raw1 client raw100_own raw100_in
  spread program raw100 raw1 client raw100_own raw100_in
  t=$(median <"$work/t_program") r=$(median <"$work/t_raw100") l=$(median <"$work/t_raw1") c=$(median <"$work/t_client")
  main+=("$(awk -v w="$rtt" -v n="$((n + 5))" -v t="$t" -v r="$r" -v l="$l" -v c="$c" 'BEGIN {
    printf "| %s | %d | %.3f | %.3f | %.3f | %.3f | **%.2f** | %.2f | **%.2f** | %.0f |", w, n, t, r, l, c, t / r, l / t, c / t, n / t }')")
  causes+=("$(cause_row "$rtt" "$((n + 5))")")
done
echo "## Lines sent together (MariaDB; medians of $reps interleaved runs; $(date -u '+%F %H:%M') UTC)"
echo
echo "| round trip | statements | program s | raw 100 per call s | raw per line s | mariadb client s | program / raw 100 | raw per line / program | mariadb client / program | program statements/s |"
echo "|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${main[@]}"
echo
cause_header
printf '%s\n' "${causes[@]}"
echo
load_note
