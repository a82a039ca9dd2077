#!/usr/bin/env bash
# A short star schema on MariaDB, the shape most of the program's own checks
# show in: a directive, a fact table and its dimension tables with their
# indexes (table statements, each committed by the server at once), then a
# few multi-row inserts. The program (dbgeneration-cli run, lines sent
# together) against the mariadb client running the same file in one
# transaction, at the loopback's own round trip and at 0.5 ms more.
# Interleaved; medians.
# Usage: bench/mariadb_star.sh [repetitions] [dimension tables]
# BENCH_BEFORE=/path/to/dbgeneration-cli adds the runner "before": another
# build of the program, run as the program is. BENCH_OTHER_TABLES=N first
# fills another database of the server, one the run's user may read, with N
# tables, as a shared server has.
set -euo pipefail
source "$(dirname "$0")/common.sh"
reps=${1:-21} dims=${2:-8}
n=40  # rows of the fact table after a run
bench_build

start_mariadb
others=${BENCH_OTHER_TABLES:-0}
if ((others > 0)); then
  # Readable by the run's user, as a shared server's other databases often are.
  root_sql "create database bench_other; grant select on bench_other.* to '$DBGEN_MARIADB_USER'@'127.0.0.1'"
  for ((i = 1; i <= others; i++)); do echo "create table bench_other.t$i (a int primary key, b varchar(20)) engine=InnoDB;"; done |
    mariadb --no-defaults -S "$work/maria/sock" -u root
fi

# The star: the fact table, its dimensions, an index on each of the fact
# table's keys, ten rows in every dimension and forty in the fact table.
{
  echo "-- \$CRW sales_fact"
  cols="" keys=""
  for ((d = 1; d <= dims; d++)); do cols+="d$d int not null, "; done
  echo "create table sales_fact (id int primary key, ${cols}amount decimal(12,2) not null) engine=InnoDB;"
  for ((d = 1; d <= dims; d++)); do
    echo "create table sales_dim$d (id int primary key, name varchar(40) not null, note varchar(80)) engine=InnoDB;"
    echo "create index ix_fact_d$d on sales_fact (d$d);"
  done
  for ((d = 1; d <= dims; d++)); do
    rows=""
    for ((i = 1; i <= 10; i++)); do rows+="${rows:+,}($i,'name $d-$i','a note on row $i')"; done
    echo "insert into sales_dim$d values $rows;"
  done
  for ((b = 0; b < 4; b++)); do
    rows=""
    for ((i = 1; i <= 10; i++)); do
      id=$((b * 10 + i)) vals=""
      for ((d = 1; d <= dims; d++)); do vals+="$(((id + d) % 10 + 1)),"; done
      rows+="${rows:+,}($id,${vals}$id.50)"
    done
    echo "insert into sales_fact values $rows;"
  done
} >"$work/s.sql"
{ echo "set autocommit = 0;"; grep -v '^--' "$work/s.sql"; echo "commit;"; } >"$work/s.client"

reset() { root_sql "drop database if exists $DBGEN_MARIADB_DATABASE; create database $DBGEN_MARIADB_DATABASE character set utf8mb4"; }
rows() { root_sql "select count(*) from $DBGEN_MARIADB_DATABASE.sales_fact"; }
run_program() {
  "${client[@]}" "$build/dbgeneration-cli" run "$work/s.sql" -d "bench_$where" -u "$user" --password-env BENCH_PW \
    --replace yes -q
}
run_before() {
  "${client[@]}" "$BENCH_BEFORE" run "$work/s.sql" -d "bench_$where" -u "$user" --password-env BENCH_PW --replace yes -q
}
# The floor through the same driver: a line per call in one transaction, nothing of the program's own.
run_raw() { "${client[@]}" "$build/bench_raw" 1 "bench_$where" "$user" "$BENCH_PW" "$work/s.sql"; }
run_client() {
  "${client[@]}" mariadb --no-defaults --default-character-set=utf8mb4 -h 127.0.0.1 -P "$port" -u "$user" \
    --password="$BENCH_PW" "$DBGEN_MARIADB_DATABASE" <"$work/s.client"
}
runners=(program raw client)
[[ -n ${BENCH_BEFORE:-} ]] && runners+=(before)

table=()
for where in local remote; do
  port=$DBGEN_MARIADB_PORT rtt=loopback
  [[ $where == remote ]] && port=$proxy_port rtt="+$(awk -v d="$delay_us" 'BEGIN { print 2 * d / 1000 }') ms"
  echo "$rtt, $(wc -l <"$work/s.sql") lines: $(load_note)" >&2
  measure "$reps" reset rows "${runners[@]}"
  spread "${runners[@]}"
  p=$(median <"$work/t_program") c=$(median <"$work/t_client") r=$(median <"$work/t_raw")
  b=$([[ -n ${BENCH_BEFORE:-} ]] && median <"$work/t_before" || echo 0)
  bp=$([[ -n ${BENCH_BEFORE:-} ]] && paired before program || echo 0)
  table+=("$(awk -v w="$rtt" -v p="$p" -v c="$c" -v b="$b" -v cp="$(paired client program)" -v bp="$bp" -v r="$r" \
    -v rp="$(paired raw program)" -v cr="$(paired client raw)" \
    'BEGIN { printf "| %s | %.4f | %.4f | %.4f | **%.2f** | %.2f | %.2f | %.2f |", w, p, r, c, c / p, cp, rp, cr
      if (b > 0) printf " %.4f | %.2f |", b, bp; printf "\n" }')")
done

echo "## A short star schema on MariaDB: $dims dimensions, $((2 * dims + 1)) table statements, $((dims + 4)) inserts, $others tables in another database (medians of $reps interleaved runs; $(date -u '+%F %H:%M') UTC)"
echo
head="| round trip | program s | raw ODBC loop s | mariadb client s | client / program | client / program, paired | raw / program, paired | client / raw, paired |"
sep="|---|---|---|---|---|---|---|---|"
[[ -n ${BENCH_BEFORE:-} ]] && head+=" before s | before / program, paired |" sep+="---|---|"
echo "$head"
echo "$sep"
printf '%s\n' "${table[@]}"
echo
load_note
