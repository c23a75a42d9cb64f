#!/usr/bin/env bash
# install_prefix.sh MODE BUILD_DIR CORPUS_DIR
#   tools:   installs into a temporary prefix, checks the layout and starts the installed program
#            and tools from there (through the bin/ links, from another working folder)
#   desktop: installs likewise and validates the desktop entry, AppStream data, MIME type,
#            icons and manual pages with the system's own tools
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
mode="$1" build="$2" corpus="$3"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
pkg="$prefix/lib/tessaly"
share="$prefix/share"
id=com.orbelin.Tessaly

if [ "$mode" = tools ]; then
  for tool in tessaly tessaly-render tessaly-swfinfo; do
    [ -x "$pkg/$tool" ] && [ ! -L "$pkg/$tool" ] || fail "$pkg/$tool is not an installed program"
    [ "$(readlink "$prefix/bin/$tool")" = "../lib/tessaly/$tool" ] ||
      fail "bin/$tool is not a relative link to lib/tessaly/$tool"
  done
  [ -x "$pkg/ffmpeg" ] && [ -L "$pkg/ffmpeg" ] || fail "no ffmpeg link beside the program"
  "$pkg/ffmpeg" -hide_banner -version >/dev/null || fail "the ffmpeg beside the program does not run"
  [ -f "$pkg/help/intro.html" ] || fail "help/intro.html is not beside the program"
  if [ -f "$build/head.swf" ]; then
    cmp -s "$build/head.swf" "$pkg/head.swf" || fail "head.swf is not beside the program"
  fi
  find_movie "$corpus"
  check_tools "$prefix/bin" "$movie" "$work"
  check_program_starts "$prefix/bin" "$work"

  # Without ffmpeg beside it the program refuses to go on.
  rm "$pkg/ffmpeg"
  mkdir -p "$work/broken"
  (cd / && exec env -u XDG_CONFIG_HOME -u XDG_DOCUMENTS_DIR HOME="$work/broken" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen \
     timeout 3 "$prefix/bin/tessaly" >/dev/null 2>&1) || true
  [ ! -d "$work/broken/Documents/Orbelin" ] || fail "tessaly went on without ffmpeg beside it"
  echo "PASS"
  exit 0
fi

# desktop
for t in desktop-file-validate appstreamcli update-mime-database; do
  command -v "$t" >/dev/null || skip "$t is not installed (scripts/install-deps installs it)"
done
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tessaly %f' "$share/applications/$id.desktop" || fail "the menu entry does not start tessaly with the file"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"

# The MIME package compiles, and *.swf (and its old name) lead to the type the entry opens.
update-mime-database "$share/mime" >/dev/null || fail "update-mime-database rejected the MIME package"
grep -qx 'application/vnd.adobe.flash.movie:\*\.swf' <(cut -d: -f2- "$share/mime/globs2") ||
  fail "*.swf is not mapped to application/vnd.adobe.flash.movie"
grep -q '^application/x-shockwave-flash application/vnd.adobe.flash.movie$' "$share/mime/aliases" ||
  fail "application/x-shockwave-flash is not an alias of the Flash movie type"
for type in application/x-shockwave-flash application/vnd.adobe.flash.movie; do
  grep -q "^MimeType=.*$type;" "$share/applications/$id.desktop" || fail "the entry does not open $type"
done

# Icons: every hicolor size as a square PNG of that size, and the scalable one.
for size in 16 22 24 32 48 64 128 256 512; do
  png="$share/icons/hicolor/${size}x${size}/apps/$id.png"
  [ "$(png_size "$png")" = "$size $size" ] || fail "$png is not a ${size}x${size} PNG"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"

# Manual pages: one per installed program, formatted without warnings.
for tool in "$prefix"/bin/*; do
  page="$share/man/man1/$(basename "$tool").1.gz"
  [ -f "$page" ] || fail "no manual page for $(basename "$tool")"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
  fi
done
echo "PASS"
