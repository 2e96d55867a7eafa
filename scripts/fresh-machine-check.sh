#!/bin/sh
# Does a clean clone pass the README's test command on a machine that never
# built Zelvar? Makes a fresh Debian 12 root (debootstrap, minbase, plus only
# git and ca-certificates, which the README's user needs to clone), clones the
# committed HEAD of this checkout into it and runs ./scripts/test.sh there as
# root, so everything the tests need must come from scripts/deps.sh.
# Not run by CI: it needs root, a Debian mirror and a few GB; run it by hand
# after changing what the build or the tests need.
#
#   scripts/fresh-machine-check.sh [folder for the new root]
#
# ZELVAR_MIRROR names the Debian mirror (default: the one in this machine's
# apt sources); ZELVAR_FRESH_REV the commit to test (default HEAD);
# ZELVAR_FRESH_KEEP=1 leaves the root for a look afterwards (nothing stays
# mounted either way). Tests that skipped there are listed at the end.
# ZELVAR_FRESH_LANG (e.g. it_IT.UTF-8) and ZELVAR_FRESH_TZ (e.g. Europe/Rome)
# make it an office's machine as its installer leaves it: that locale
# generated and set, that time zone (these two packages come from the
# installer, not from deps.sh).
set -e
SRC="$(cd "$(dirname "$0")/.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine-check: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
if [ -n "$1" ]; then
  [ ! -e "$1" ] || { echo "fresh-machine-check: $1 exists; give a new folder" >&2; exit 1; }
  mkdir -p "$1"
  ROOT="$(cd "$1" && pwd)"
else
  ROOT="$(mktemp -d /var/tmp/zelvar-fresh.XXXXXX)"
fi
MIRROR="${ZELVAR_MIRROR:-$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null \
  | grep -v '^ *#' | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n 1 | tr -d ' ')}"
MIRROR="${MIRROR:-http://deb.debian.org/debian}"

# Mounts under the root, deepest first.
mounts_under() { awk -v r="$ROOT" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r; }
cleanup()
{
  set +e
  # Whatever the run left running in the root (a server of a cut-short run).
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$ROOT" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  for m in $(mounts_under); do umount "$m" 2>/dev/null || umount -l "$m"; done
  rm -f "$ROOT.debootstrap.log"
  if [ -n "$(mounts_under)" ]; then
    echo "fresh-machine-check: still mounted under $ROOT, so it is left in place:" >&2
    mounts_under >&2
  elif [ "$ZELVAR_FRESH_KEEP" = 1 ]; then
    echo "fresh-machine-check: the root is left in $ROOT"
  else
    rm -rf "$ROOT"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

command -v debootstrap >/dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap; }
start=$(date +%s)
echo "fresh-machine-check: Debian 12 from $MIRROR into $ROOT"
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$ROOT" "$MIRROR" >"$ROOT.debootstrap.log" 2>&1 \
  || { tail -n 20 "$ROOT.debootstrap.log" >&2; exit 1; }
# No init runs in a chroot: packages must not start their services here
# (they would outlive the check, on the host's network).
printf '#!/bin/sh\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
chmod 755 "$ROOT/usr/sbin/policy-rc.d"
for m in proc sys dev dev/pts dev/shm; do
  mount --bind "/$m" "$ROOT/$m"
done
in_root() { env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive chroot "$ROOT" "$@"; }
if [ -n "$ZELVAR_FRESH_LANG$ZELVAR_FRESH_TZ" ]; then
  in_root apt-get update -qq
  in_root apt-get install -y -qq locales tzdata >/dev/null
fi
if [ -n "$ZELVAR_FRESH_LANG" ]; then
  echo "$ZELVAR_FRESH_LANG UTF-8" >>"$ROOT/etc/locale.gen"
  in_root locale-gen >/dev/null
fi

# The committed tree only, through a bare repository in the root (a
# worktree's .git points outside it).
REV="$(git -C "$SRC" rev-parse --verify "${ZELVAR_FRESH_REV:-HEAD}^{commit}")"
git init -q --bare --initial-branch=main "$ROOT/root/zelvar.git"
git -C "$SRC" push -q "$ROOT/root/zelvar.git" "$REV:refs/heads/main"
echo "fresh-machine-check: testing $(git -C "$SRC" log -1 --format='%h %s' "$REV")"
set +e
env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM="${TERM:-dumb}" \
  ${ZELVAR_FRESH_LANG:+LANG=$ZELVAR_FRESH_LANG} ${ZELVAR_FRESH_TZ:+TZ=$ZELVAR_FRESH_TZ} \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  chroot "$ROOT" /bin/sh -c "cd /root && git clone -q zelvar.git zelvar && cd zelvar && ./scripts/test.sh"
rc=$?
set -e
# What the new machine did not test, and why.
LOG="$ROOT/root/zelvar/build/asan/Testing/Temporary/LastTest.log"
[ -f "$LOG" ] && grep -h '^SKIP' "$LOG" | sed 's/^/fresh-machine-check: /' | sort -u
echo "fresh-machine-check: test.sh exited with $rc after $(( ($(date +%s) - start) / 60 )) min (debootstrap included)"
exit $rc
