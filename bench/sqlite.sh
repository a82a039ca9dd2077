#!/usr/bin/env bash
# SQLite: the command line against the sqlite3 shell running the same script
# in one transaction, on a file, and the raw ODBC loop (one statement per
# call: SQLite joins nothing). Interleaved; medians.
# Usage: bench/sqlite.sh [repetitions] [inserts]
set -euo pipefail
source "$(dirname "$0")/common.sh"
reps=${1:-5} n=${2:-200000}
bench_build
command -v sqlite3 >/dev/null || { echo "bench/sqlite.sh needs the sqlite3 shell (apt-get install sqlite3)" >&2; exit 1; }

driver=$(ls /usr/lib/*/odbc/libsqlite3odbc.so | head -1)
db="$work/bench.db"
reset() { rm -f "$db" "$db-journal" "$db-wal"; }
rows() { sqlite3 "$db" "select count(*) from Sales_fact"; }
run_program() {
  "${client[@]}" "$build/dbgeneration-cli" run "$work/s.sql" -d "Driver=$driver;Database=$db" --replace yes -q
}
run_raw1() { "${client[@]}" "$build/bench_raw" 1 "Driver=$driver;Database=$db" "" "" "$work/s.sql"; }
run_shell() { "${client[@]}" sqlite3 -bail "$db" <"$work/s.shell"; }

"$build/bench_run" gen "$work/s.sql" "$n"
{ echo "begin;"; tr -d '\r' <"$work/s.sql" | awk '/^--/ { next } { print $0 ";" }'; echo "commit;"; } >"$work/s.shell"
echo "$n inserts: $(load_note)" >&2
measure "$reps" reset rows program raw1 shell
spread program raw1 shell
p=$(median <"$work/t_program") r=$(median <"$work/t_raw1") s=$(median <"$work/t_shell")
echo "## SQLite ($n inserts; medians of $reps interleaved runs; $(date -u '+%F %H:%M') UTC)"
echo
echo "| program s | raw ODBC loop s | sqlite3 shell, one transaction s | program / shell | program / raw loop | raw loop / shell |"
echo "|---|---|---|---|---|---|"
awk -v p="$p" -v r="$r" -v s="$s" 'BEGIN { printf "| %.3f | %.3f | %.3f | **%.2f** | %.2f | %.2f |\n", p, r, s, p / s, p / r, r / s }'
echo
load_note
