#!/usr/bin/env bash
# Builds the Debian package of a build folder, unpacks it into a scratch root and checks
# that everything a user needs is in it, that its data files validate and that lintian
# finds no error.   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$scratch"/out/velmonitor_*.deb)"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
version="$(dpkg-deb -f "$deb" Version)"
depends="$(dpkg-deb -f "$deb" Depends)"

# The udev rules sit where this system's udev reads them, under /usr or not.
rules="$(cd "$root" && find . -path '*/udev/rules.d/70-velmonitor.rules' | head -1)"
[ -n "$rules" ] || fail "no udev rules in the package"
for f in usr/bin/vel10mon usr/bin/vel10mon-cli \
  usr/share/man/man1/vel10mon.1.gz usr/share/man/man1/vel10mon-cli.1.gz \
  usr/share/doc/velmonitor/manual/index.html usr/share/doc/velmonitor/copyright \
  usr/share/doc/velmonitor/changelog.gz \
  usr/share/applications/velmonitor.desktop \
  usr/share/metainfo/org.velmonitor.velmonitor.metainfo.xml \
  usr/share/icons/hicolor/48x48/apps/velmonitor.png \
  usr/share/icons/hicolor/128x128/apps/velmonitor.png \
  usr/share/icons/hicolor/256x256/apps/velmonitor.png \
  usr/share/icons/hicolor/scalable/apps/velmonitor.svg; do
  [ -s "$root/$f" ] || fail "missing from the package: $f"
done
if [ -f "$src/resources/velmonitor-mime.xml" ]; then
  [ -s "$root/usr/share/mime/packages/velmonitor.xml" ] || fail "missing: the MIME type data"
fi
[ -x "$root/usr/bin/vel10mon" ] && [ -x "$root/usr/bin/vel10mon-cli" ] || fail "programs not executable"

# One version: the package's, the tool's, the changelog's, the metainfo's.
got="$("$root/usr/bin/vel10mon-cli" --version)"
[ "$got" = "vel10mon-cli $version" ] || fail "--version says \"$got\", the package $version"
zcat "$root/usr/share/doc/velmonitor/changelog.gz" | head -1 | grep -qF "velmonitor ($version)" ||
  fail "the changelog does not start with version $version"
grep -qF "<release version=\"$version\"" "$root/usr/share/metainfo/org.velmonitor.velmonitor.metainfo.xml" ||
  fail "the metainfo does not list release $version"

# The license the project names is the one the copyright file and the metainfo give.
license="$(sed -n 's/^set(VEL_LICENSE "\(.*\)")$/\1/p' "$src/CMakeLists.txt")"
[ -n "$license" ] || fail "CMakeLists.txt names no license"
grep -qx "License: $license" "$root/usr/share/doc/velmonitor/copyright" ||
  fail "the copyright file does not name $license"
grep -qF "<project_license>$license</project_license>" \
  "$root/usr/share/metainfo/org.velmonitor.velmonitor.metainfo.xml" ||
  fail "the metainfo does not name $license"

# Depends: what the linker saw, and libusb 0.1, which the program opens by name.
for d in libusb-0.1-4 libqt6core6 libqt6widgets6 libftdi1-2; do
  echo "$depends" | grep -q "\b$d\b" || fail "Depends lacks $d: $depends"
done

desktop-file-validate "$root/usr/share/applications/velmonitor.desktop" ||
  fail "desktop entry does not validate"
appstreamcli validate --no-net --pedantic \
  "$root/usr/share/metainfo/org.velmonitor.velmonitor.metainfo.xml" >"$scratch/as.log" 2>&1 ||
  { cat "$scratch/as.log" >&2; fail "metainfo does not validate"; }
if command -v man >/dev/null 2>&1; then
  for page in vel10mon vel10mon-cli; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l \
      "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man page $page: $warnings"
  done
fi

if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
else
  echo "check-package: lintian is not installed; the package was not linted" >&2
fi
echo "check-package: $(basename "$deb") holds everything and validates"
