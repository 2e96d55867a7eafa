#!/bin/sh
# Builds the Debian package from a Release build, checks its contents and
# dependencies, has lintian check it (an error or a warning fails; the
# informational tags are listed), and (as root) installs it, runs
# `zelvar --version` and removes it again.
set -e
SRC="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$SRC/build/pkg"
cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVAR_TESTS=OFF -DZELVAR_BENCH=OFF >/dev/null
cmake --build "$BUILD" >/dev/null
rm -f "$BUILD"/zelvar_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
VERSION="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
ARCH="$(dpkg --print-architecture)"
fail() { echo "package: $*" >&2; exit 1; }
DEB="$(ls "$BUILD"/zelvar_"${VERSION}"-*_"${ARCH}".deb 2>/dev/null | head -n 1)"
[ -f "$DEB" ] || fail "no zelvar_${VERSION}-<release>_${ARCH}.deb in $BUILD"

LIST="$(dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|')"
for f in /usr/bin/zelvar /usr/bin/zelvar-launch /usr/bin/zelvar-mdbread /usr/bin/zelvar-render /usr/share/applications/zelvar.desktop \
         /usr/share/icons/hicolor/64x64/apps/zelvar.png \
         /usr/share/zelvar/zelv_ita.hlp /usr/share/zelvar/zelv_eng.hlp \
         /usr/share/zelvar/ElencoIn.rpt /usr/share/zelvar/ElencoUs.rpt \
         /usr/share/zelvar/ElenInEN.rpt /usr/share/zelvar/ElenUsEN.rpt \
         /usr/share/man/man1/zelvar.1.gz /usr/share/man/man1/zelvar-launch.1.gz /usr/share/man/man1/zelvar-mdbread.1.gz /usr/share/man/man1/zelvar-render.1.gz \
         /usr/share/doc/zelvar/changelog.Debian.gz /usr/share/doc/zelvar/copyright; do
  echo "$LIST" | grep -qx "$f" || fail "$f missing"
done
# Nothing outside the standard places, nothing of the build.
echo "$LIST" | grep -v '/$' | grep -qv '^/usr/\(bin\|share\)/' && fail "files outside /usr/bin and /usr/share"
DEPENDS="$(dpkg-deb -f "$DEB" Depends)"
for d in libqt6core6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite libsqlite3-0 libqt6pdf6 qt6-image-formats-plugins libsane1; do
  echo "$DEPENDS" | grep -q "$d" || fail "does not depend on $d: $DEPENDS"
done
echo "package: $(basename "$DEB") holds every file, depends on: $DEPENDS"

# Debian's own check of the package.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh installs it)"
TAGS="$(lintian --display-info --pedantic "$DEB" 2>&1 | grep -v '^running with root privileges' || true)"
echo "$TAGS" | grep -v '^N:' | grep '^I:\|^P:' | sed 's/^/package: lintian: /'
BAD="$(echo "$TAGS" | grep '^E:\|^W:' || true)"
[ -z "$BAD" ] || fail "lintian:
$BAD"
echo "package: lintian finds no error and no warning"

if [ "$(id -u)" -ne 0 ]; then
  echo "package: not root, so dpkg -i and zelvar --version are skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' zelvar 2>/dev/null | grep -q "install ok installed"; then
  echo "package: a zelvar package is installed here already; install test skipped to leave it alone"
  exit 0
fi
trap 'dpkg -r zelvar >/dev/null 2>&1 || true' EXIT
dpkg -i "$DEB" >/dev/null
OUT="$(/usr/bin/zelvar --version)"
[ "$OUT" = "zelvar $VERSION" ] || fail "zelvar --version said: $OUT"
dpkg -r zelvar >/dev/null
trap - EXIT
[ ! -e /usr/bin/zelvar ] || fail "/usr/bin/zelvar left after removal"
echo "package: installed, '$OUT', removed"
