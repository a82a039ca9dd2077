#!/usr/bin/env bash
# The script reader alone, never in CI: UTF-8 read speed of this tree against
# an older commit's reader (medians of interleaved runs), and a 1 GB UTF-16
# script read in flat memory (peak RSS from /usr/bin/time -v).
# Usage: bench/reader.sh [BASE_COMMIT] [repetitions]   (default aafdbc8, 9)
# The scripts are written under /tmp and deleted at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-aafdbc8}
reps=${2:-9}
work=$(mktemp -d /tmp/bench-reader.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
flags=(-std=c++17 -O2 -DNDEBUG -Wall)

mkdir -p "$work/old/generation"
git -C "$root" show "$base:generation/ScriptReader.h" >"$work/old/generation/ScriptReader.h"
mkdir -p "$work/old/script"
cp "$work/old/generation/ScriptReader.h" "$work/old/script/ScriptReader.h"  # as bench_reader.cpp names it now
git -C "$root" show "$base:generation/ScriptReader.cpp" >"$work/old/generation/ScriptReader.cpp"
g++ "${flags[@]}" -I"$work/old" -I"$root" "$root/bench/bench_reader.cpp" "$work/old/generation/ScriptReader.cpp" \
  -o "$work/reader_old"
g++ "${flags[@]}" -DDBGEN_READER_OPTIONS -I"$root" "$root/bench/bench_reader.cpp" \
  "$root/script/ScriptReader.cpp" "$root/script/Text.cpp" -o "$work/reader_new"

# A star-schema script: CRLF line ends, comments, inserts with quotes and
# non-ASCII text, about 250 MB; then the same text as 1 GB of UTF-16LE.
python3 - "$work" <<'PY'
import sys, random
work = sys.argv[1]
random.seed(7)
cities = ["Lyon", "Zürich", "Ærøskøbing", "Łódź", "München", "São Paulo", "Kraków", "Reykjavík"]
with open(f"{work}/utf8.sql", "w", encoding="utf-8", newline="") as f:
    f.write("-- $CRW Sales_fact\r\ncreate table Sales_fact (id integer, city varchar(60), note varchar(80))\r\n")
    chunk = []
    for i in range(2_600_000):
        if i % 1000 == 0:
            chunk.append(f"-- block {i // 1000}\r\n")
        chunk.append(f"insert into Sales_fact values ({i}, '{random.choice(cities)}', 'a note about row {i} with text')\r\n")
        if len(chunk) > 10000:
            f.write("".join(chunk)); chunk = []
    f.write("".join(chunk))
with open(f"{work}/utf8.sql", "r", encoding="utf-8", newline="") as src, \
     open(f"{work}/utf16.sql", "w", encoding="utf-16-le", newline="") as dst:
    dst.write("\ufeff")
    done = False
    while not done:
        src.seek(0)
        while not done:
            block = src.read(1 << 20)
            if not block:
                break
            dst.write(block)
            done = dst.tell() >= 1_000_000_000
PY
ls -l "$work"/utf8.sql "$work"/utf16.sql | awk '{print $5, $9}'

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
cat "$work/utf8.sql" >/dev/null  # in the page cache for both
# CPU seconds (user + system) of the process: the machine is shared, and
# wall time varies with the other load. Two ways: lines and their characters
# counted as the run counts them for its progress, and the reader alone.
for mode in count alone; do
  : >"$work/old.t"
  : >"$work/new.t"
  [[ $mode == alone ]] && export BENCH_NO_COUNT=1
  for ((i = 0; i < reps; i++)); do
    "$work/reader_old" "$work/utf8.sql" | awk '{print $9}' >>"$work/old.t"
    "$work/reader_new" "$work/utf8.sql" | awk '{print $9}' >>"$work/new.t"
  done
  unset BENCH_NO_COUNT
  echo "UTF-8, $(stat -c %s "$work/utf8.sql") bytes, $mode, CPU s, median of $reps interleaved runs:" \
    "before ($base) $(median <"$work/old.t"), now $(median <"$work/new.t")"
done
"$work/reader_old" "$work/utf8.sql"
"$work/reader_new" "$work/utf8.sql"

echo "UTF-16LE with a byte-order mark, $(stat -c %s "$work/utf16.sql") bytes:"
/usr/bin/time -v "$work/reader_new" "$work/utf16.sql" 2>"$work/time.txt"
grep -E "Maximum resident|Elapsed" "$work/time.txt"
echo "UTF-8 for comparison:"
/usr/bin/time -v "$work/reader_new" "$work/utf8.sql" 2>"$work/time.txt"
grep -E "Maximum resident|Elapsed" "$work/time.txt"
