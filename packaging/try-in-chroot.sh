#!/usr/bin/env bash
# Installs the package the way a user gets it, into a clean Debian 12 root
# made with debootstrap: apt-get install ./tessavon_*.deb; then looks up
# 北京 with diming there and starts tessavon on the offscreen platform.
# Run by hand, as root (debootstrap and chroot need it); not part of CI.
#
#   packaging/try-in-chroot.sh [PACKAGE.deb] [ROOT]
#
# ROOT (default /tmp/tessavon-chroot) is made once and kept; the package is
# installed into it afresh each time.
set -euo pipefail

deb=${1:-$(ls -t build/release/tessavon_*.deb 2>/dev/null | head -n 1)}
root=${2:-/tmp/tessavon-chroot}
[ -f "$deb" ] || { echo "no package; make package first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root: debootstrap and chroot need it" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -q debootstrap

if [ ! -x "$root/usr/bin/apt-get" ]; then
  echo "== making a clean Debian 12 root in $root"
  debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
fi

# The programs find their files through /proc/self/exe.
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
trap 'umount "$root/proc" 2>/dev/null || true' EXIT

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

echo "== apt-get install ./$(basename "$deb")"
in_root dpkg --purge tessavon >/dev/null 2>&1 || true
cp "$deb" "$root/tmp/"
in_root apt-get update -q
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/$(basename "$deb")"

echo "== diming lookup 北京"
in_root sh -c 'cd /tmp && diming lookup 北京'

echo "== what the package installed"
in_root dpkg -L tessavon

echo "== tessavon on the offscreen platform, for 5 seconds"
set +e
in_root sh -c 'cd /tmp && QT_QPA_PLATFORM=offscreen timeout 5 tessavon'
status=$?
set -e
# timeout ends a program that is still running with 124: the window was up.
if [ "$status" -eq 124 ]; then
  echo "tessavon started and ran until it was ended"
else
  echo "tessavon ended by itself with status $status" >&2
  exit 1
fi
