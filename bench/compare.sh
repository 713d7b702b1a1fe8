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

# A table of 100,000 names to geocode: every tenth place of the table, a
# third with their province as a hint, one in twenty a name that no place
# has; and 100,000 points to name, near every tenth place.
names=$data/geocode-100000.csv
points=$data/reverse-100000.csv
[ -s "$names" ] || awk -F, 'NR == 1 { print "name,province"; next }
  NR % 10 == 0 { n++; name = $1; province = n % 3 == 0 ? $4 : "";
                 if (n % 20 == 0) name = "无此地名" n;
                 print name "," province }' "$data/places-1000000.csv" > "$names"
[ -s "$points" ] || awk -F, 'NR == 1 { print "latitude,longitude"; next }
  NR % 10 == 0 { printf "%.5f,%.5f\n", $2 + 0.001, $3 - 0.001 }' "$data/places-1000000.csv" > "$points"
# And the same places' names as pinyin, one in twenty syllables that no
# place reads.
pinyinnames=$data/pinyin-100000.csv
[ -s "$pinyinnames" ] || "$bin/pinyinnames" "$data/places-1000000.csv" > "$pinyinnames"

# Queries that match nothing: every record is read and compared.
query=无名
pinyin=zzzzzz
big=$data/places-1000000.rar
# The machine's speed drifts by a third within minutes, so three rounds of
# every command are run one after the other, each command's time is set
# against the floor of its own round, and the median of the three ratios
# is shown.
rounds=3
for round in $(seq $rounds); do
  hyperfine --style none -N --warmup 3 --runs 20 --export-csv "$data/compare-$round.csv" \
    -n "floor: block read of the same file" "$bin/blockread $big" \
    -n "diming lookup --exact $query" "$bin/diming lookup --exact --file $big $query" \
    -n "diming lookup $query (wide)" "$bin/diming lookup --file $big $query" \
    -n "diming lookup $pinyin (wide)" "$bin/diming lookup --file $big $pinyin" \
    -n "diming lookup --fuzzy $pinyin" "$bin/diming lookup --fuzzy --file $big $pinyin" \
    -n "diming near 31.2 121.5" "$bin/diming near --file $big 31.2 121.5" \
    -n "diming near --limit 0 (every place)" "$bin/diming near --limit 0 --file $big 31.2 121.5" \
    -n "diming geocode of 100k names" "$bin/diming geocode --file $big $names -o /dev/null" \
    -n "diming geocode of 100k pinyin names" "$bin/diming geocode --file $big $pinyinnames -o /dev/null" \
    -n "diming reverse of 100k points" "$bin/diming reverse --file $big $points -o /dev/null" \
    -n "grep ^$query on the CSV" "grep -c ^$query $data/places-1000000.csv" \
    -i >/dev/null 2>&1
done

echo
echo "Full scan of 1,000,000 places ($(du -h "$big" | cut -f1) place file): median times of 20 runs"
echo "in each of $rounds rounds, and the median of the rounds' ratios to the floor (their range):"
awk -F, 'FNR > 1 { name[FNR] = $1; time[FNR, ++count[FNR]] = $4 }
  END {
    for (i = 2; i in name; i++) {
      n = count[i]
      for (r = 1; r <= n; r++) { ratio[r] = time[i, r] / time[2, r]; ms[r] = time[i, r] * 1000 }
      # Sort the rounds by ratio (there are only a few).
      for (a = 1; a <= n; a++) for (b = a + 1; b <= n; b++) if (ratio[b] < ratio[a]) {
        t = ratio[a]; ratio[a] = ratio[b]; ratio[b] = t; t = ms[a]; ms[a] = ms[b]; ms[b] = t }
      m = int((n + 1) / 2)
      printf "  %-40s %8.2f ms   %5.2f x floor (%.2f to %.2f)\n", name[i], ms[m], ratio[m], ratio[1], ratio[n]
    }
  }' "$data"/compare-*.csv

echo
echo "Peak memory (maximum resident set size):"
for count in 10000 1000000; do
  table=$data/places-$count.rar
  printf "  %9s places  lookup --exact %-6s %7s KiB\n" "$count" "$pinyin" \
    "$( { /usr/bin/time -f '%M' "$bin/diming" lookup --exact --file "$table" "$pinyin" >/dev/null || true; } 2>&1 | tail -n 1)"
  printf "  %9s places  lookup %-13s %7s KiB\n" "$count" "$pinyin" \
    "$( { /usr/bin/time -f '%M' "$bin/diming" lookup --file "$table" "$pinyin" >/dev/null || true; } 2>&1 | tail -n 1)"
  printf "  %9s places  lookup --limit 0 z %3s %7s KiB\n" "$count" "" \
    "$( { /usr/bin/time -f '%M' "$bin/diming" lookup --limit 0 --file "$table" z >/dev/null || true; } 2>&1 | tail -n 1)"
  printf "  %9s places  near --limit 0 %7s %7s KiB\n" "$count" "" \
    "$( { /usr/bin/time -f '%M' "$bin/diming" near --limit 0 --file "$table" 31.2 121.5 >/dev/null || true; } 2>&1 | tail -n 1)"
  printf "  %9s places  import of the CSV %4s %7s KiB\n" "$count" "" \
    "$( { /usr/bin/time -f '%M' "$bin/diming" import "$data/places-$count.csv" -o "$data/imported.rar" >/dev/null || true; } 2>&1 | tail -n 1)"
done
for job in "geocode $names" "geocode $pinyinnames" "reverse $points"; do
  /usr/bin/time -f '%M' -o "$data/peak" "$bin/diming" ${job%% *} --file "$big" "${job#* }" -o /dev/null \
    >/dev/null 2>&1 || true
  printf "  %9s places  %-7s of %-22s %6s KiB\n" 1000000 "${job%% *}" "$(basename "${job#* }")" "$(tail -n 1 "$data/peak")"
done
