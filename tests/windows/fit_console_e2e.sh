#!/usr/bin/env bash
# The Fit layout on the Windows console: fit_console.exe (the console
# services alone, tests/e2e/fixtures/fit_console.cpp) in wine's console
# inside tmux panes of 80 x 25 and 120 x 40, read back as the user sees it:
# the frame and the size line for the window as it is, text typed into the
# field, its end with status 0. (A pane resized while the program runs
# changes nothing under wine: its console keeps the window size it started
# with, so the following of size events is tested headless only.)
#
# Last, a console whose buffer is taller than its window (tall_buffer.exe
# makes it so first, in the same console): the window's size is taken.
#
# Usage (ctest runs it): fit_console_e2e.sh SOURCE_DIR FIT_CONSOLE_EXE TALL_BUFFER_EXE,
# with WINEPREFIX in the environment.
set -euo pipefail
src=${1:?source dir}
exe=${2:?fit_console.exe}
tall=${3:?tall_buffer.exe}
work=$(mktemp -d)
# shellcheck source=tests/windows/e2e_lib.sh
. "$src/tests/windows/e2e_lib.sh"
trap 'screen stop; rm -rf "$work"' EXIT

# The screen for a window of cols x rows: the frame's corners and, on the
# middle row, the size.
laid_out_for() {
  local cols=$1 rows=$2
  at 0 0 "┌"
  at $((rows - 1)) $((cols - 1)) "┘"
  local line deadline=$((SECONDS + 10))
  until line=$(row $(((rows - 1) / 2))) && [[ $line == *"$cols x $rows draw"* ]]; do
    [ $SECONDS -lt $deadline ] || fail "no \"$cols x $rows draw\" on row $(((rows - 1) / 2))"
    sleep 0.1
  done
}

for size in 80x25 120x40; do
  cols=${size%x*} rows=${size#*x}
  screen stop || true
  TMUX_SCREEN_SIZE=$size launch_with
  laid_out_for "$cols" "$rows"
  screen type "fits $size"
  at $((rows - 2)) 2 "fits $size"
  screen keys Enter
  ended_with 0
  grep -q "^\[fits $size " "$work/stderr" || fail "the field's text is not in the report: $(cat "$work/stderr")"
  echo "ok: $size"
done

# The buffer 300 rows tall under a window of 25, then the program, in one
# console (a batch file: each wine started from a terminal has a console
# of its own).
printf '@%s 300\r\n@%s\r\n' "$(winepath -w "$tall")" "$(winepath -w "$exe")" >"$work/tall.bat"
screen stop || true
rm -f "$work/status" "$work/stderr"
TMUX_SCREEN_SIZE=80x25 screen start -- bash -c 'wine cmd /c "$3" 2>"$2"; echo $? >"$1.tmp" && mv "$1.tmp" "$1"' status \
  "$work/status" "$work/stderr" "$(winepath -w "$work/tall.bat")"
laid_out_for 80 25
screen type "window"
at 23 2 "window"
screen keys Enter
ended_with 0
grep -q "^\[window " "$work/stderr" || fail "the field's text is not in the report: $(cat "$work/stderr")"
echo "ok: 80x25 window over a buffer of 300 rows"
