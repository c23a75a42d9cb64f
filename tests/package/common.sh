# Shared by the package tests: skipping, failing and checking installed tools.
# A test that cannot reach what it needs skips (status 77) with the reason, except under CI.
skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAIL (CI): $*" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# find_movie CORPUS_DIR: sets $movie to the corpus movie the tools are started on
# ($TESSALY_CORPUS, when set, names the corpus folder instead).
find_movie() {
  movie="${TESSALY_CORPUS:-$1}/ruffle/swf/tests/swfs/DefineMorphShape2.swf"
  [ -f "$movie" ] || skip "corpus movie $movie not found (set TESSALY_CORPUS)"
}

# png_size FILE: "W H" from the PNG header.
png_size() {
  local w h
  [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || return 1
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  echo "$w $h"
}

# check_tools BINDIR MOVIE WORK: starts the installed tools through their bin/ links.
check_tools() {
  local bin="$1" movie="$2" work="$3" out
  out=$("$bin/tessaly-swfinfo" "$movie") || fail "tessaly-swfinfo failed: $out"
  case "$out" in
    *"sig=FWS ver=12 "*"frames=30"*) ;;
    *) fail "tessaly-swfinfo printed an unexpected header: $out" ;;
  esac
  "$bin/tessaly-render" "$movie" --frames 2 --out "$work/frames" --size 110x80 ||
    fail "tessaly-render failed"
  [ "$(png_size "$work/frames/frame-0002.png")" = "110 80" ] ||
    fail "tessaly-render wrote no 110x80 picture of frame 2"
  if [ -x "$bin/tessaly-convert" ]; then
    "$bin/tessaly-convert" --info "$movie" >/dev/null || fail "tessaly-convert --info failed"
  fi
  echo "tools ran from $bin"
}

# check_program_starts BINDIR WORK: the program passes its installation check only when it finds
# ffmpeg beside itself; then it prepares the documents folder. It may stay open (a window), so
# it is stopped once the folder is there.
check_program_starts() {
  local bin="$1" work="$2" home="$2/home" pid i
  mkdir -p "$home" "$work/tmp"
  (cd / && exec env -u XDG_CONFIG_HOME -u XDG_DOCUMENTS_DIR -u XDG_CACHE_HOME HOME="$home" \
     TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen "$bin/tessaly" >"$work/tessaly.log" 2>&1) &
  pid=$!
  for i in $(seq 1 100); do
    [ -d "$home/Documents/Orbelin" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -d "$home/Documents/Orbelin" ] ||
    fail "the installed tessaly did not pass its start-up check: $(cat "$work/tessaly.log")"
  echo "tessaly started from $bin and found its files"
}
