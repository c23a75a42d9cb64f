#!/usr/bin/env bash
# deb.sh SOURCE_DIR RELEASE_BUILD_DIR CORPUS_DIR
# Builds the Debian package from a release build of its own (never the sanitizer build under
# test), runs lintian on it, installs it with apt-get, starts the installed program and tools,
# and removes it again, checking that nothing it installed is left. Needs root.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
src="$1" build="$2" corpus="$3"

[ "$(id -u)" -eq 0 ] || skip "installing the package needs root (CI runs this test as root)"
for t in apt-get dpkg-shlibdeps lintian ninja; do
  command -v "$t" >/dev/null || skip "$t is not installed (scripts/install-deps installs it)"
done
if dpkg-query -W -f='${Status}' tessaly 2>/dev/null | grep -q 'installed'; then
  skip "a tessaly package is already installed on this machine; the test does not replace it"
fi
find_movie "$corpus"

# The release build: kept between runs so that only what changed is rebuilt. Same code as the
# release preset, without the debug information the package strips anyway (quicker to build,
# and ccache can share its results between build folders).
started=$(date +%s)
launcher=()
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$src}"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
  "${launcher[@]}" >"$build.configure.log" 2>&1 || fail "configure failed: $(cat "$build.configure.log")"
rm -f "$build"/tessaly_*.deb
env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS \
  cmake --build "$build" --target package >"$build.package.log" 2>&1 ||
  fail "building the package failed: $(tail -40 "$build.package.log")"
debs=("$build"/tessaly_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "CPack wrote no tessaly_*.deb"
deb="${debs[0]}"
echo "package $(basename "$deb") built in $(( $(date +%s) - started )) s"

# Dependencies: computed libraries and the declared runtime packages.
depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libavcodec ffmpeg pulseaudio-utils fonts-dejavu-core; do
  grep -q "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done

# lintian: no error (its warnings are printed for the record).
SECONDS=0
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "lintian: no error ($SECONDS s)"

# Install with apt, as a user would; remove again whatever happens below.
work=$(mktemp -d)
cleanup() {
  if dpkg-query -W -f='${Status}' tessaly 2>/dev/null | grep -q 'installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tessaly >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$deb" "$work/"
SECONDS=0
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
   "./$(basename "$deb")") >"$work/apt.log" 2>&1 || fail "apt-get install failed: $(cat "$work/apt.log")"
dpkg -L tessaly >"$work/files"
echo "installed with apt-get ($SECONDS s)"

[ -x /usr/lib/tessaly/ffmpeg ] || fail "the installed program has no working ffmpeg beside it"
[ "$(readlink /usr/lib/tessaly/ffmpeg)" = "../../bin/ffmpeg" ] || fail "ffmpeg link is not relative"
check_tools /usr/bin "$movie" "$work"
check_program_starts /usr/bin "$work"
# The desktop database lists the entry for Flash movies (desktop-file-utils' trigger made it).
if command -v update-desktop-database >/dev/null; then
  grep -q '^application/vnd.adobe.flash.movie=.*com.orbelin.Tessaly.desktop' \
    /usr/share/applications/mimeinfo.cache || fail "the desktop database does not open Flash movies with Tessaly"
fi
[ -f /usr/share/icons/hicolor/48x48/apps/com.orbelin.Tessaly.png ] || fail "icon not installed"

# Removal leaves nothing of the package behind.
SECONDS=0
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tessaly >"$work/apt.log" 2>&1 ||
  fail "apt-get remove failed: $(cat "$work/apt.log")"
if dpkg-query -W -f='${Status}' tessaly 2>/dev/null | grep -q 'config-files\|installed'; then
  fail "tessaly is still known to dpkg after removal: $(dpkg-query -W -f='${Status}' tessaly)"
fi
left=()
while IFS= read -r f; do
  if [ -L "$f" ] || [ -f "$f" ]; then
    left+=("$f")
  fi
done <"$work/files"
for d in /usr/lib/tessaly /usr/share/doc/tessaly; do
  [ ! -e "$d" ] || left+=("$d")
done
[ ${#left[@]} -eq 0 ] || fail "left behind after apt-get remove: ${left[*]}"
echo "removed with apt-get, nothing left ($SECONDS s)"
echo "PASS"
