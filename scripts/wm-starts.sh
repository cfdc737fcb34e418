#!/usr/bin/env bash
# Starts the program again and again under a window manager (openbox in xvfb-run), as a user
# does: each start must show the main window and the about box over it, Enter must close the box,
# and Alt+F4 the program. scripts/wm-starts.sh [COUNT] (default 50) [PROGRAM] (default
# build-rel/cinderwatch). Prints one line a start and the number that passed; the screen of a
# failed start is kept in build-rel/wm-starts/.
set -euo pipefail

wait_for() {  # seconds, then a command that succeeds once the state is reached
  local tries=$(($1 * 10))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null || true; }
named() { for w in $(windows); do [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$1" ] && echo "$w"; done; }
about_shown() { [ -n "$(named バージョン情報)" ]; }
about_gone() { [ -z "$(named バージョン情報)" ]; }
main_shown() { for w in $(windows); do [ "$(xdotool getwindowname "$w" 2>/dev/null)" != バージョン情報 ] && return 0; done; return 1; }
ended() { ! kill -0 "$app" 2>/dev/null; }

session() {
  local count="$2" program="$3" work="$4" out="$5" passed=0
  openbox >/dev/null 2>&1 &
  wm=$!
  trap 'kill $wm 2>/dev/null || true' EXIT
  wait_for 10 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"
  for i in $(seq 1 "$count"); do
    HOME="$work" XDG_CONFIG_HOME="$work" "$program" "$work/work.txt" >/dev/null 2>&1 &
    app=$!
    fault=""
    if ! wait_for 20 about_shown; then
      fault="no about box"
    elif ! main_shown; then
      fault="no main window"
    else
      sleep 0.3
      xdotool key Return
      wait_for 5 about_gone || fault="the about box ignored Enter"
    fi
    if [ -z "$fault" ]; then
      xdotool key alt+F4
      wait_for 10 ended || fault="Alt+F4 did not end the program"
    fi
    if [ -n "$fault" ]; then
      import -window root "$out/start-$i.png"
      kill "$app" 2>/dev/null || true
      echo "start $i: $fault"
    else
      passed=$((passed + 1))
      echo "start $i: passed"
    fi
    wait "$app" 2>/dev/null || true
  done
  echo "$passed of $count starts passed"
  [ "$passed" = "$count" ]
}
[ "${1:-}" = "--session" ] && { session "$@"; exit; }

cd "$(dirname "$0")/.."
count="${1:-50}"
program="$(realpath "${2:-build-rel/cinderwatch}")"
cmake --build build-rel --target cinderwatch
cmake --build build --target cw_screenshots
out="$PWD/build-rel/wm-starts"
mkdir -p "$out"
tmp="$(mktemp -d)"
runtime="$(mktemp -d)"
trap 'rm -rf "$tmp" "$runtime"' EXIT
QT_QPA_PLATFORM=offscreen ./build/cw_screenshots --work "$tmp/work"
XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --session "$count" "$program" "$tmp/work" "$out"
