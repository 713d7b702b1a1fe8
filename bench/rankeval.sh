#!/usr/bin/env bash
# Measures the order of lookups over the sample table with query cases from
# an independent romaniser (see rankeval.js; needs node and pinyin-pro,
# from npm, found through NODE_PATH):
#
#   bench/rankeval.sh BUILD_DIR
#
# For each kind of query, the share of cases whose place is listed first,
# within the first 5 and within the first 20; for similar spellings of
# towns, the share found at all.
set -euo pipefail
build=${1:?usage: rankeval.sh BUILD_DIR}
here=$(dirname "$0")
diming=$build/bin/diming
table=$build/share/tessavon/diming.rar
csv=$here/../data/cn-places.csv

# The rank of each case's place in the list (0: not listed).
ranks() {
  while IFS=$'\t' read -r kind query record; do
    rank=$("$diming" lookup --file "$table" --format csv "$@" -- "$query" 2>/dev/null |
      tail -n +2 | awk -F, -v record="$record" '$11 == record { print NR; exit }' || true)
    printf '%s\t%s\n' "$kind" "${rank:-0}"
  done
}
summary() {
  awk -F'\t' '{ n[$1]++; if ($2 == 1) first[$1]++; if ($2 >= 1 && $2 <= 5) five[$1]++;
                if ($2 >= 1 && $2 <= 20) twenty[$1]++; if ($2 >= 1) found[$1]++ }
    END { for (k in n) printf "  %-18s %5d cases  first %5.1f%%  within 5 %5.1f%%  within 20 %5.1f%%  listed %5.1f%%\n",
            k, n[k], 100 * first[k] / n[k], 100 * five[k] / n[k], 100 * twenty[k] / n[k], 100 * found[k] / n[k] }' | sort
}

echo "The 300 most important places (the first rows of the sample table), as typed while the list is open:"
node "$here/rankeval.js" "$csv" 0 300 ranking | ranks | summary
echo "The same places with one slip (diming lookup --fuzzy):"
node "$here/rankeval.js" "$csv" 0 300 slips | ranks --fuzzy | summary
echo "600 towns (rows 4,001 to 4,600) with one slip, all places listed:"
node "$here/rankeval.js" "$csv" 4000 600 slips | ranks --fuzzy --limit 0 | summary
