#!/usr/bin/env bash
# Compares full scans over a million places (lookups that find nothing,
# exact and wide, and the nearest places to a point) with the floor
# (reading the file's bytes at all) and with GNU grep over the same table as
# CSV, and measures peak memory at 10,000 and 1,000,000 places.
#
#   bench/compare.sh BUILD_DIR
#
# Medians of hyperfine runs with a warm page cache.
set -euo pipefail

build=${1:?usage: compare.sh BUILD_DIR}
bin=$build/bin
data=$build/bench-data
mkdir -p "$data"

for count in 10000 1000000; do
  [ -s "$data/places-$count.rar" ] ||
    "$bin/makeplaces" "$count" "$data/places-$count.rar" "$data/places-$count.csv"
done

# Queries that match nothing: every record is read and compared.
query=无名
pinyin=zzzzzz
big=$data/places-1000000.rar
results=$data/compare.csv
hyperfine --style none --warmup 3 --runs 30 --export-csv "$results" \
  -n "floor: block read of the same file" "$bin/blockread $big" \
  -n "diming lookup --exact $query" "$bin/diming lookup --exact --file $big $query" \
  -n "diming lookup $query (wide)" "$bin/diming lookup --file $big $query" \
  -n "diming lookup $pinyin (wide)" "$bin/diming lookup --file $big $pinyin" \
  -n "diming near 31.2 121.5" "$bin/diming near --file $big 31.2 121.5" \
  -n "grep ^$query on the CSV" "grep -c ^$query $data/places-1000000.csv" \
  -i >/dev/null 2>&1

echo
echo "Full scan of 1,000,000 places ($(du -h "$big" | cut -f1) place file), medians of 30 runs:"
awk -F, 'NR > 1 { name[NR] = $1; median[NR] = $4 }
  END {
    floor = median[2]
    for (i = 2; i <= NR; i++)
      printf "  %-40s %8.2f ms   %5.2f x floor\n", name[i], median[i] * 1000, median[i] / floor
  }' "$results"

echo
echo "Peak memory (maximum resident set size) of diming lookup, exact and wide:"
for count in 10000 1000000; do
  for flag in --exact ""; do
    kb=$( { /usr/bin/time -f '%M' "$bin/diming" lookup $flag --file "$data/places-$count.rar" "$pinyin" \
            >/dev/null || true; } 2>&1 | tail -n 1)
    printf "  %9s places %-8s %6s KiB\n" "$count" "${flag:-(wide)}" "$kb"
  done
done
