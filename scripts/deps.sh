#!/bin/sh
# Installs what building, running and testing Zelvar needs on Debian 12.
set -e
PKGS="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite \
libsqlite3-dev libgl-dev fonts-dejavu-core poppler-utils qt6-translations-l10n dpkg-dev"
# The server register: a throwaway PostgreSQL cluster for the tests, Qt's driver for it
# and libpq for the tests' own server work and the benchmark's baseline.
PKGS="$PKGS postgresql libqt6sql6-psql libpq-dev"
# Fonts the PDF tests draw with: Chinese (a small CJK font) and Nimbus Sans,
# whose outlines Qt does not hand out as tables; lintian for the package check.
PKGS="$PKGS fonts-wqy-microhei fonts-urw-base35 lintian"
# Importing registers kept in Access files: libmdb, read in a helper process of ours.
PKGS="$PKGS mdbtools-dev"
# Documents from outside: PDF pages (Qt PDF), barcodes read (ZXing) and drawn
# (Zint), TIFF faxes, scanning through SANE (its test backend makes pages in the tests).
PKGS="$PKGS qt6-pdf-dev qt6-image-formats-plugins libzxing-dev libzint-dev libsane-dev libsane1"
# OpenSSL's SHA-256 (the processor's SHA instructions): a copy to a server sums its
# rows with it, and attachments are fingerprinted with it.
PKGS="$PKGS libssl-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq $missing
