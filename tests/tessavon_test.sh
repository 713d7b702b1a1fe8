#!/usr/bin/env bash
# The window program's command line: --help and --version without a
# window, and one line and status 2 where no display can be opened.
set -u
tessavon=$1
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

out=$("$tessavon" --version) || fail "--version exits with $?"
[[ $out =~ ^tessavon\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version says [$out]"

out=$("$tessavon" --help) || fail "--help exits with $?"
[[ $out == "Usage: tessavon [--help | --version]"* ]] || fail "--help says [$out]"

err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tessavon" 2>&1 >/dev/null)
status=$?
[[ $status == 2 ]] || fail "without a display: status $status, not 2"
[[ $err == "tessavon: no display to open the window on"* && $err != *$'\n'* ]] ||
  fail "without a display: [$err]"

exit $((failures > 0))
