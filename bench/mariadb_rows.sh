#!/usr/bin/env bash
# Multi-row inserts on MariaDB: the program (dbgeneration-cli run, lines sent
# together, and one call per line) against the mariadb client running the same
# file in one transaction, for one row per insert line, 24 rows and 100 rows,
# at the loopback's own round trip and at 0.5 ms more. Interleaved; medians;
# then the server's statement counters of one run of each.
# Usage: bench/mariadb_rows.sh [repetitions] [rows at 0 ms] [rows at 0.5 ms]
# BENCH_BEFORE=/path/to/dbgeneration-cli adds the runner "before": another
# build of the program, run as the program is. BENCH_SHAPES="24 100" measures
# only those rows a line (default: 1 24 100).
set -euo pipefail
source "$(dirname "$0")/common.sh"
reps=${1:-5} n_local=${2:-60000} n_remote=${3:-6000}
bench_build

start_mariadb

# gen ROWS PER: a lineitem-like fact table (16 columns: numbers, dates, short
# texts) and ROWS rows, PER rows to an insert line ending in ";", as dumps
# write them; fixed seed.
gen() {
  awk -v rows="$1" -v per="$2" '
    function pick(a, n) { return a[int(rand() * n) + 1] }
    BEGIN {
      srand(7)
      split("DELIVER IN PERSON|COLLECT COD|NONE|TAKE BACK RETURN", instr, "|")
      split("TRUCK|MAIL|SHIP|AIR|RAIL|FOB|REG AIR", mode, "|")
      split("carefully|quickly|furiously|slyly|blithely|final|regular|express|pending|ironic|bold|even|special|requests|deposits|accounts|packages|theodolites|pinto beans|foxes", w, "|")
      print "-- $CRW lineitem_fact"
      print "create table lineitem_fact (l_orderkey int not null, l_partkey int not null, l_suppkey int not null, " \
        "l_linenumber int not null, l_quantity decimal(15,2) not null, l_extendedprice decimal(15,2) not null, " \
        "l_discount decimal(15,2) not null, l_tax decimal(15,2) not null, l_returnflag char(1) not null, " \
        "l_linestatus char(1) not null, l_shipdate date not null, l_commitdate date not null, " \
        "l_receiptdate date not null, l_shipinstruct char(25) not null, l_shipmode char(10) not null, " \
        "l_comment varchar(44) not null, primary key (l_orderkey, l_linenumber)) engine=InnoDB;"
      line = ""; k = 0
      for (i = 1; i <= rows; i++) {
        q = int(rand() * 50) + 1
        d = sprintf("199%d-%02d-%02d", int(rand() * 7) + 2, int(rand() * 12) + 1, int(rand() * 28) + 1)
        row = sprintf("(%d,%d,%d,%d,%d.00,%.2f,0.0%d,0.0%d,\x27%s\x27,\x27%s\x27,\x27%s\x27,\x27%s\x27,\x27%s\x27,\x27%s\x27,\x27%s\x27,\x27%s %s %s\x27)",
          int((i - 1) / 4) + 1, int(rand() * 200000) + 1, int(rand() * 10000) + 1, (i - 1) % 4 + 1, q,
          q * (900 + rand() * 1100), int(rand() * 10), int(rand() * 9), rand() < 0.5 ? "N" : "R",
          rand() < 0.5 ? "O" : "F", d, d, d, pick(instr, 4), pick(mode, 7), pick(w, 20), pick(w, 20), pick(w, 20))
        line = line (k ? "," : "") row; k++
        if (k == per || i == rows) { print "INSERT INTO lineitem_fact VALUES " line ";"; line = ""; k = 0 }
      }
    }' >"$work/s.sql"
  # The client's file: one transaction, as the program's run.
  { echo "set autocommit = 0;"; grep -v '^--' "$work/s.sql"; echo "commit;"; } >"$work/s.client"
}

reset() { root_sql "drop database if exists $DBGEN_MARIADB_DATABASE; create database $DBGEN_MARIADB_DATABASE character set utf8mb4"; }
rows() { root_sql "select count(*) from $DBGEN_MARIADB_DATABASE.lineitem_fact"; }
run_program() {
  "${client[@]}" "$build/dbgeneration-cli" run "$work/s.sql" -d "bench_$where" -u "$user" --password-env BENCH_PW \
    --replace yes -q
}
run_alone() { DBGEN_NO_PIPELINE=1 run_program; }
# The floor through the same driver: a line per call in one transaction, nothing of the program's own.
run_raw() { "${client[@]}" "$build/bench_raw" 1 "bench_$where" "$user" "$BENCH_PW" "$work/s.sql"; }
run_before() {
  "${client[@]}" "$BENCH_BEFORE" run "$work/s.sql" -d "bench_$where" -u "$user" --password-env BENCH_PW --replace yes -q
}
run_client() {
  "${client[@]}" mariadb --no-defaults --default-character-set=utf8mb4 -h 127.0.0.1 -P "$port" -u "$user" \
    --password="$BENCH_PW" "$DBGEN_MARIADB_DATABASE" <"$work/s.client"
}
runners=(program alone raw client)
[[ -n ${BENCH_BEFORE:-} ]] && runners+=(before)

# counters NAME: the server's statement counters over one run of a runner.
counters() {
  local names="'COM_INSERT','COM_STMT_PREPARE','COM_STMT_EXECUTE','QUESTIONS'" a b
  reset
  a=$(root_sql "select group_concat(variable_value order by variable_name) from information_schema.global_status where variable_name in ($names)")
  "run_$1" >/dev/null
  b=$(root_sql "select group_concat(variable_value order by variable_name) from information_schema.global_status where variable_name in ($names)")
  # Minus the administrator's own two questions (the select above and this one).
  awk -v a="$a" -v b="$b" -v w="$1" -v s="$2" 'BEGIN { split(a, x, ","); split(b, y, ",")
    printf "| %s | %s | %d | %d | %d | %d |\n", s, w, y[1] - x[1], y[2] - x[2], y[3] - x[3], y[4] - x[4] - 2 }'
}

table=() count_rows=()
for where in local remote; do
  n=$n_local port=$DBGEN_MARIADB_PORT rtt=loopback
  [[ $where == remote ]] && n=$n_remote port=$proxy_port rtt="+$(awk -v d="$delay_us" 'BEGIN { print 2 * d / 1000 }') ms"
  for per in ${BENCH_SHAPES:-1 24 100}; do
    gen "$n" "$per"
    echo "$rtt, $n rows, $per a line ($(wc -c <"$work/s.sql") bytes): $(load_note)" >&2
    measure "$reps" reset rows "${runners[@]}"
    spread "${runners[@]}"
    p=$(median <"$work/t_program") a=$(median <"$work/t_alone") c=$(median <"$work/t_client") r=$(median <"$work/t_raw")
    b=$([[ -n ${BENCH_BEFORE:-} ]] && median <"$work/t_before" || echo 0)
    bp=$([[ -n ${BENCH_BEFORE:-} ]] && paired before program || echo 0)
    table+=("$(awk -v w="$rtt" -v n="$n" -v r="$per" -v p="$p" -v a="$a" -v c="$c" -v b="$b" -v cp="$(paired client program)" \
      -v bp="$bp" -v raw="$r" -v rp="$(paired raw program)" -v cr="$(paired client raw)" \
      'BEGIN { printf "| %s | %d | %d | %.3f | %.3f | %.3f | %.3f | **%.2f** | %.2f | %.2f | %.2f |", w, n, r, p, a, raw, c, c / p, cp, rp, cr
        if (b > 0) printf " %.3f | %.2f |", b, bp; printf "\n" }')")
    if [[ $where == local ]]; then
      for x in "${runners[@]}"; do count_rows+=("$(counters "$x" "$per")"); done
    fi
  done
done

echo "## Multi-row inserts on MariaDB (medians of $reps interleaved runs; $(date -u '+%F %H:%M') UTC)"
echo
head="| round trip | rows | rows a line | program s | program, a call per line s | raw ODBC loop s | mariadb client s | client / program | client / program, paired | raw / program, paired | client / raw, paired |"
sep="|---|---|---|---|---|---|---|---|---|---|---|"
[[ -n ${BENCH_BEFORE:-} ]] && head+=" before s | before / program, paired |" sep+="---|---|"
echo "$head"
echo "$sep"
printf '%s\n' "${table[@]}"
echo
echo "Server counters of one run each, loopback ($n_local rows):"
echo
echo "| rows a line | runner | Com_insert | Com_stmt_execute | Com_stmt_prepare | Questions |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${count_rows[@]}"
echo
load_note
