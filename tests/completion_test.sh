#!/usr/bin/env bash
# The bash completion of diming: what each word completes to.
set -u
source "$1"
failures=0
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _diming
  local got="${COMPREPLY[*]}"
  if [[ $got != "$want" ]]; then
    echo "[$*] completes to [$got], not [$want]"
    failures=$((failures + 1))
  fi
}
cd "$(mktemp -d)" || exit 1
touch places.csv notes.txt diming.rar
mkdir folder
expect "lookup near import export geocode reverse --help --version" diming ""
expect "lookup" diming lo
expect "--file --fuzzy --format" diming lookup --f
expect "--exact --excel-safe" diming lookup --e
expect "--force-encoding" diming import --fo
expect "geojson" diming lookup --format g
expect "text csv json jsonl geojson kml" diming near --format ""
expect "utf-8 gbk" diming import --encoding ""
expect "original decimal dms" diming lookup --coordinates ""
expect "--crlf --coordinates" diming near --c
expect "--skip-unknown" diming import --s
expect "places.csv folder" diming import ""
expect "diming.rar" diming lookup --file dim
expect "diming.rar" diming import places.csv -o d
expect "" diming lookup beij
expect "csv json jsonl geojson kml" diming geocode --format ""
expect "--province" diming geocode --p
expect "--lat --lon" diming reverse --l
expect "places.csv folder" diming geocode ""
exit $((failures > 0))
