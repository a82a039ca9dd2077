#!/usr/bin/env bash
# A pg_dump --inserts file as it comes (pgbench's tables with their foreign
# keys, multi-line CREATE statements, psql's \restrict lines, one INSERT ...;
# per line): the program with --statements against psql -1 on the same file,
# and the program with every line in a call of its own. Loopback; interleaved;
# medians.
# Usage: bench/dump.sh [repetitions] [pgbench scale: 100,000 rows each]
set -euo pipefail
source "$(dirname "$0")/common.sh"
reps=${1:-5} scale=${2:-5}
n=$((scale * 100000))
bench_build

start_pg
printf '[bench_local]\nDriver=%s\nServername=127.0.0.1\nPort=%s\nDatabase=%s\n\n' \
  "$pg_driver" "$DBGEN_PG_PORT" "$DBGEN_PG_DATABASE" >>"$work/odbc/odbc.ini"
export PGPASSWORD="$DBGEN_PG_PASSWORD" BENCH_PW="$DBGEN_PG_PASSWORD"

admin() { "${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -p "$DBGEN_PG_PORT" -U postgres -d "$DBGEN_PG_DATABASE" "$@"; }
reset() { admin -q -c "drop schema public cascade" -c "create schema public authorization $DBGEN_PG_USER" -c checkpoint >/dev/null 2>&1; }
rows() { admin -Atq -c "select count(*) from public.pgbench_accounts"; }

reset
"$pgbin/pgbench" -i -q -s "$scale" --foreign-keys -h 127.0.0.1 -p "$DBGEN_PG_PORT" -U "$DBGEN_PG_USER" \
  "$DBGEN_PG_DATABASE" >/dev/null 2>&1
"$pgbin/pg_dump" --inserts --no-owner -h 127.0.0.1 -p "$DBGEN_PG_PORT" -U "$DBGEN_PG_USER" -d "$DBGEN_PG_DATABASE" \
  -f "$work/dump.sql"

run_program() {
  "${client[@]}" "$build/dbgeneration-cli" run --statements "$work/dump.sql" -d bench_local -u "$DBGEN_PG_USER" \
    --password-env BENCH_PW -q
}
run_alone() { DBGEN_NO_PIPELINE=1 run_program; }
run_client() {
  "${client[@]}" psql -X -q -1 -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$DBGEN_PG_PORT" -U "$DBGEN_PG_USER" \
    -d "$DBGEN_PG_DATABASE" -f "$work/dump.sql"
}

echo "$(wc -l <"$work/dump.sql") lines, $n account rows: $(load_note)" >&2
measure "$reps" reset rows program alone client
spread program alone client
p=$(median <"$work/t_program") a=$(median <"$work/t_alone") c=$(median <"$work/t_client")
echo "## pg_dump --inserts, run as it comes ($(wc -l <"$work/dump.sql") lines; medians of $reps interleaved runs; $(date -u '+%F %H:%M') UTC)"
echo
echo "| program --statements s | program, a call per line s | psql -1 s | psql / program | a call per line / program |"
echo "|---|---|---|---|---|"
awk -v p="$p" -v a="$a" -v c="$c" 'BEGIN { printf "| %.2f | %.2f | %.2f | **%.2f** | %.2f |\n", p, a, c, c / p, a / p }'
echo
load_note
