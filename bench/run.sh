#!/usr/bin/env bash
# Runs every benchmark side by side in one run and prints the figures.
# The client is pinned to CPU 0 and the PostgreSQL server to CPU 1.
# Usage: bench/run.sh [repetitions]   (default 5; medians are reported)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
"$root/scripts/install-deps" bench
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DDBGEN_TESTS=OFF -DDBGEN_BENCH=ON >/dev/null
cmake --build "$root/build/bench" -j2 >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
cleanup() { "$root/scripts/pg-server" stop "$work/pg" || true; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
# No autovacuum or timed checkpoint landing inside one run and not another.
eval "$(DBGEN_PG_SERVER_OPTIONS="-c autovacuum=off -c checkpoint_timeout=1h -c max_wal_size=8GB" \
  taskset -c 1 "$root/scripts/pg-server" start "$work/pg")"
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_pg=(); [[ $(id -u) -eq 0 ]] && as_pg=(runuser -u postgres --)

sqlite_driver=$(dpkg -L libsqliteodbc | grep -m1 '/libsqlite3odbc\.so$')
pg_driver=$(dpkg -L odbc-postgresql | grep -m1 '/psqlodbcw\.so$')
mkdir -p "$work/odbc"
: >"$work/odbc/odbcinst.ini"
cat >"$work/odbc/odbc.ini" <<INI
[bench_sqlite]
Driver=$sqlite_driver
Database=$work/bench.db

[bench_pg]
Driver=$pg_driver
Servername=127.0.0.1
Port=$DBGEN_PG_PORT
Database=$DBGEN_PG_DATABASE
Protocol=7.4-2
INI
mkdir -m 700 "$work/runtime"
export ODBCSYSINI="$work/odbc" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
bench=(taskset -c 0 "$root/build/bench/bench_run")

login() { if [[ $1 == sqlite ]]; then echo "bench_sqlite '' ''"; else echo "bench_pg $DBGEN_PG_USER $DBGEN_PG_PASSWORD"; fi; }
reset() {
  if [[ $1 == sqlite ]]; then rm -f "$work/bench.db"; else
    "${as_pg[@]}" "$pgbin/psql" -h "$work/pg" -p "$DBGEN_PG_PORT" -U postgres -d "$DBGEN_PG_DATABASE" -q \
      -c "drop schema public cascade" -c "create schema public authorization $DBGEN_PG_USER" -c checkpoint \
      >/dev/null 2>&1
  fi
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for n in 20000 200000; do "${bench[@]}" gen "$work/s$n.sql" "$n"; done

echo "## Runs (median of $reps; client on CPU 0, PostgreSQL on CPU 1)"
echo
echo "| backend | lines | raw loop s | raw loop, threaded process s | tool s | tool/raw | tool/raw threaded | tool statements/s | tool peak RSS MB | client CPU raw s | client CPU tool s | (CPU tool - CPU raw) / raw s | tool on X11 (Xvfb) s | X11 tool/raw |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
declare -A rss
for backend in sqlite pg; do
  for n in 20000 200000; do
    : >"$work/raw" ; : >"$work/rawmt"; : >"$work/tool"; : >"$work/rss"; : >"$work/rawcpu"; : >"$work/toolcpu"
    : >"$work/toolx"
    for ((i = 0; i < reps; i++)); do
      modes=(raw rawmt tool toolx)
      # The threaded raw loop matters only where the client's CPU time counts.
      [[ $backend == pg ]] && modes=(raw tool toolx)
      for mode in "${modes[@]}"; do
        reset "$backend"
        if [[ $mode == toolx ]]; then
          # The window as users run it: the X11 platform, on a virtual display.
          out=$(eval xvfb-run -a env QT_QPA_PLATFORM=xcb "${bench[*]@Q}" tool "$(login "$backend")" "$work/s$n.sql" 2>/dev/null)
        else
          out=$(eval "${bench[*]@Q}" "$mode" "$(login "$backend")" "$work/s$n.sql" 2>/dev/null)
        fi
        read -r secs peak cpu _ <<<"$out"
        echo "$secs" >>"$work/$mode"
        [[ $mode == tool ]] && echo "$peak" >>"$work/rss"
        [[ $mode == raw || $mode == tool ]] && echo "$cpu" >>"$work/${mode}cpu"
      done
    done
    raw=$(median <"$work/raw"); tool=$(median <"$work/tool")
    rawmt=$(median <"$work/rawmt"); rawmt=${rawmt:-$raw}
    peak=$(median <"$work/rss"); rss[$backend$n]=$peak
    rc=$(median <"$work/rawcpu"); tc=$(median <"$work/toolcpu"); tx=$(median <"$work/toolx")
    awk -v b="$backend" -v n="$n" -v r="$raw" -v m="$rawmt" -v t="$tool" -v p="$peak" -v rc="$rc" -v tc="$tc" -v x="$tx" 'BEGIN {
      printf "| %s | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.0f | %.1f | %.3f | %.3f | %.3f | %.3f | %.3f |\n",
        b, n, r, m, t, t / r, t / m, (n + 5) / t, p / 1024, rc, tc, (tc - rc) / r, x, x / r }'
  done
done
echo
for backend in sqlite pg; do
  awk -v b="$backend" -v a="${rss[${backend}20000]}" -v c="${rss[${backend}200000]}" \
    'BEGIN { printf "Peak memory growth, %s, 20,000 -> 200,000 lines: %.2f MB\n", b, (c - a) / 1024 }'
done

echo
echo "## Existence probe of a 1,000,000-row table"
echo
echo "| backend | probe (row-limited) s | RSS growth KB | select read whole s | RSS growth KB |"
echo "|---|---|---|---|---|"
fill_sqlite="create table Big_fact as with recursive c(i) as (select 1 union all select i + 1 from c where i < 1000000) select i as id, 'row ' || i as note from c"
fill_pg="create table Big_fact as select i as id, 'row ' || i as note from generate_series(1, 1000000) i"
for backend in sqlite pg; do
  reset "$backend"
  fill=fill_$backend
  eval "${bench[*]@Q}" sql "$(login "$backend")" "${!fill@Q}"
  : >"$work/p1"; : >"$work/p1m"; : >"$work/p2"; : >"$work/p2m"
  for ((i = 0; i < reps; i++)); do
    out=$(eval "${bench[*]@Q}" probe "$(login "$backend")" Big_fact); echo "${out% *}" >>"$work/p1"; echo "${out#* }" >>"$work/p1m"
    out=$(eval "${bench[*]@Q}" probeall "$(login "$backend")" Big_fact); echo "${out% *}" >>"$work/p2"; echo "${out#* }" >>"$work/p2m"
  done
  echo "| $backend | $(median <"$work/p1") | $(median <"$work/p1m") | $(median <"$work/p2") | $(median <"$work/p2m") |"
done

echo
echo "## Start-up to a shown window"
echo
for n in 0 1000; do
  : >"$work/st"
  for ((i = 0; i < reps; i++)); do "${bench[@]}" startup "$n" 2>/dev/null | cut -d' ' -f1 >>"$work/st"; done
  echo "- $n system data sources: $(median <"$work/st") s"
done
