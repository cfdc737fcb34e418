#!/usr/bin/env bash
# Tries the program as a user would, under xvfb-run with a window manager (openbox), driven by
# xdotool, and keeps what the screen showed: scripts/wm-screenshots.sh [DIR] (default
# build/wm-screenshots/). The program starts on a work folder with a long access log; its window
# is moved by the window manager, a folder is chosen with the keys, the tree's popup menu opened
# at the pointer and a long listing scrolled to its end, and the menus gone through with the keys;
# the candidates of a name opened by a double click in "データの編集", under the cell and, at the
# screen's end, above it; then the summary after that listing and its six status counts as a pie,
# the ledger's card arranged in "配置変え" and opened again, a page of the access log's summary
# cards in the print preview (its first strip and its second), the summary card of the ledger made
# after its record card was arranged, on the window and in the preview, and members' cards with
# barcodes at 80 % in the print preview and printed from it into a PDF (rendered with pdftoppm),
# an access log's request cards printed at 80 % likewise, and a member's 25-digit number as a bar
# code beside another field, on the window and printed, made by the screenshot program under the
# same manager.
# Uses the build in build/ (configured as scripts/screenshots.sh does).
set -euo pipefail

session() {
  work="$2"
  out="$3"
  openbox >/dev/null 2>&1 &
  wm=$!
  # The manager holds the screen before the program maps its windows: windows it adopts later
  # have no keyboard focus, and the about box would not take the Enter below.
  for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  HOME="$work" XDG_CONFIG_HOME="$work" ./build/cinderwatch "$work/work.txt" >/dev/null 2>&1 &
  app=$!
  trap 'kill $app $wm 2>/dev/null || true' EXIT
  shot() { sleep 0.7; import -window root "$out/$1.png"; echo "$out/$1.png"; }
  # The program's window with that title once it shows (waited for some six seconds), or "".
  window_titled() {
    for _ in $(seq 1 20); do
      for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        [ "$(xdotool getwindowname "$w")" = "$1" ] && { echo "$w"; return; }
      done
      sleep 0.3
    done
  }
  # The main window (the about box may show first: Enter closes it).
  win=""
  for _ in $(seq 1 60); do
    win="$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | tail -1 || true)"
    [ -n "$win" ] && break
    sleep 0.5
  done
  [ -n "$win" ] || { echo "the program showed no window" >&2; exit 1; }
  sleep 1.5
  shot wm_started
  xdotool key --clearmodifiers Return || true
  sleep 0.5
  win="$(xdotool search --onlyvisible --pid "$app" | head -1)"
  xdotool windowsize "$win" 1000 700
  # Moved by the window manager, as a drag of the title bar does.
  xdotool windowmove "$win" 140 110
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "window at $X,$Y size ${WIDTH}x$HEIGHT"
  # The tree has the focus at start; Home, Down, Right, Down: the ledger's first condition folder.
  tree_x=$((X + 60))
  tree_y=$((Y + 80))
  xdotool mousemove "$tree_x" "$tree_y" click 1
  sleep 0.3
  xdotool key Home Down Right
  sleep 1
  xdotool key Down
  sleep 1.5
  shot wm_moved_folder_selected
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "window after the selection at $X,$Y"
  # The popup menu on the chosen node, at the pointer.
  xdotool mousemove "${POPUP_X:-$((X + 90))}" "${POPUP_Y:-$((Y + 112))}" click 3
  shot wm_tree_popup
  xdotool key Escape
  sleep 0.3
  # The folder's records as cards ("カード表示" of the list's popup) and the card's own menu on a
  # field, by a right click there and by the menu key; then the window closes and the tree has
  # the keys again.
  xdotool mousemove --window "$win" 351 79 click 3
  sleep 0.5
  xdotool key Down Down Down Return
  card="$(window_titled "カード表示")"
  [ -n "$card" ] || { echo "no card window" >&2; exit 1; }
  xdotool mousemove --window "$card" 58 42 click 3
  shot wm_card_field_popup
  xdotool key Escape
  sleep 0.3
  # The menu key in the field (the right click gave it the focus): the same menu at the caret.
  xdotool key Menu
  shot wm_card_field_menu_key
  xdotool key Escape
  sleep 0.3
  xdotool key alt+F4
  sleep 0.5
  # The first record in "データの編集" (the list's popup menu): a double click in its name cell
  # opens the candidates under the cell, and with the dialog at the screen's end, above it. Esc
  # closes them and leaves the cell; "キャンセル" closes the dialog.
  xdotool mousemove --window "$win" 351 79 click 3
  sleep 0.5
  xdotool key Down Down Down Down Return
  edit="$(window_titled "データの編集")"
  [ -n "$edit" ] || { echo "no edit dialog" >&2; exit 1; }
  sleep 0.5
  xdotool mousemove --window "$edit" 90 30 click --repeat 2 --delay 80 1
  shot wm_edit_candidates_under_cell
  xdotool key Escape
  sleep 0.3
  xdotool windowmove "$edit" 300 860
  sleep 0.5
  xdotool mousemove --window "$edit" 90 30 click --repeat 2 --delay 80 1
  shot wm_edit_candidates_above_cell
  xdotool key Escape
  sleep 0.3
  xdotool windowmove "$edit" 300 300
  sleep 0.5
  xdotool mousemove --window "$edit" 368 399 click 1
  sleep 0.5
  if xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -qx "$edit"; then
    echo "the edit dialog stayed open" >&2
    exit 1
  fi
  xdotool mousemove "${POPUP_X:-$((X + 90))}" "${POPUP_Y:-$((Y + 112))}" click 1
  sleep 0.3
  # The access log (the tree's last node) listed with Ctrl+End, which lists that node alone: a
  # long listing; Tab, Tab reach the grid past the view tabs, where Ctrl+End goes to its end;
  # then the summary tab shows the summary's own rows from the top.
  xdotool key ctrl+End
  sleep 2
  shot wm_access_log_listed
  xdotool key Tab
  sleep 0.3
  xdotool key Tab
  sleep 0.3
  xdotool key ctrl+End
  shot wm_listing_end
  xdotool mousemove --window "$win" 351 37 click 1
  sleep 1
  shot wm_summary_after_listing_end
  # The summary's popup menu, on its first row.
  xdotool mousemove --window "$win" 351 79 click 3
  shot wm_summary_popup
  xdotool key Escape
  sleep 0.3
  # Narrower: the tool bar's chevron offers what does not fit; the status bar shortens the path.
  xdotool windowsize "$win" 800 600
  sleep 1
  shot wm_800_wide
  # The pointer resting on the shortened path: the whole path as a tool tip.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove --window "$win" 60 $((HEIGHT - 8))
  sleep 1.5
  shot wm_status_path_tip
  xdotool mousemove --window "$win" 787 12 click 1
  shot wm_toolbar_chevron
  xdotool key Escape
  # The menus with the keyboard alone: F10 makes "ファイル" hot, Down drops its menu, Right goes on
  # to the next menu; Esc steps back to its button and Esc again leaves the bar.
  xdotool mousemove --window "$win" 400 300 click 1
  sleep 0.3
  xdotool key F10
  shot wm_menu_keys_hot
  xdotool key Down
  shot wm_menu_keys_file
  xdotool key Right
  shot wm_menu_keys_next
  xdotool key Escape Escape
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  # Windows the screenshot program brings into their state, under the same window manager.
  ./build/cw_screenshots "$out" main_summary_after_long_listing main_graph_pie_six main_window_listing \
    main_card_arranged_reopened main_summary_card_preview main_summary_card_preview_strip \
    main_summary_card_arranged_table main_summary_card_arranged_table_preview \
    views_card_preview_80 views_card_print_80.pdf views_request_card_print_80.pdf views_card_long_barcode \
    views_card_long_barcode_print.pdf
  # The printed pages, and their first card close up (at 300 dpi, from the page's top-left corner).
  for name in views_card_print_80 views_request_card_print_80; do
    pdftoppm -r 100 -f 1 -l 1 -singlefile -png "$out/$name.pdf" "$out/${name}_page"
    pdftoppm -r 300 -f 1 -l 1 -x 100 -y 100 -W 1150 -H 1000 -singlefile -png "$out/$name.pdf" \
      "$out/${name}_first_card"
    echo "$out/${name}_page.png"
    echo "$out/${name}_first_card.png"
  done
  # The 25-digit bar code beside the points, printed: the page, and the first card's bar code close up.
  pdftoppm -r 100 -f 1 -l 1 -singlefile -png "$out/views_card_long_barcode_print.pdf" \
    "$out/views_card_long_barcode_print_page"
  pdftoppm -r 300 -f 1 -l 1 -x 100 -y 500 -W 1600 -H 400 -singlefile -png "$out/views_card_long_barcode_print.pdf" \
    "$out/views_card_long_barcode_print_close"
  echo "$out/views_card_long_barcode_print_page.png"
  echo "$out/views_card_long_barcode_print_close.png"
}
[ "${1:-}" = "--session" ] && { session "$@"; exit; }

dir="${1:-}"
[ -n "$dir" ] && dir="$(realpath -m "$dir")"
cd "$(dirname "$0")/.."
dir="${dir:-$PWD/build/wm-screenshots}"
cmake --build build --target cinderwatch cw_screenshots
mkdir -p "$dir"
tmp="$(mktemp -d)"
runtime="$(mktemp -d)"
trap 'rm -rf "$tmp" "$runtime"' EXIT
# A folder deep enough that its path does not fit the status bar's first panel.
work="$tmp/cinderwatch-work/access-log-of-the-web-server-2026"
QT_QPA_PLATFORM=offscreen ./build/cw_screenshots --work "$work"
XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --session "$work" "$dir"
