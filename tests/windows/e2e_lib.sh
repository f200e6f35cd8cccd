# shellcheck shell=bash disable=SC2154  # src, exe and work are the caller's
# Steps shared by the end-to-end runs of brivola.exe in wine's console
# inside a tmux pane (sourced). The caller sets `src` (the source tree),
# `exe` (brivola.exe) and `work` (a scratch directory of its own).
export LC_ALL=C.UTF-8  # rows are cut by characters, box characters included
export TMUX_SCREEN_SOCKET=brivola-win-e2e-$$ TMUX_SCREEN_SESSION=e2e
screen() { "$src/scripts/tmux-screen.sh" "$@"; }

fail() {
  echo "FAIL: $*" >&2
  screen text >&2 || true
  exit 1
}
row() { screen text | sed -n "$(($1 + 1))p"; }
# Text at (row, col) as the pane shows it, within ten seconds: wine's
# console repaints the terminal a little after the program's writes.
at() {
  local line deadline=$((SECONDS + 10))
  until line=$(row "$1") && [ "${line:$2:${#3}}" = "$3" ]; do
    [ $SECONDS -lt $deadline ] || fail "($1, $2): expected \"$3\", the pane shows \"${line:$2:${#3}}\""
    sleep 0.1
  done
}
# The program's exit status, written by the shell that started it: tmux
# may reap a program that wine ran only long after it ended.
ended_with() {
  local deadline=$((SECONDS + 20))
  until [ -f "$work/status" ]; do
    [ $SECONDS -lt $deadline ] || fail "the program did not end"
    sleep 0.2
  done
  [ "$(cat "$work/status")" = "$1" ] || fail "exit status $(cat "$work/status"), not $1"
}
# Starts brivola.exe in a fresh pane with the settings given as NAME=value,
# its standard error kept in $work/stderr.
launch_with() {
  rm -f "$work/status" "$work/stderr"
  screen start -- bash -c '"${@:3}" 2>"$2"; echo $? >"$1.tmp" && mv "$1.tmp" "$1"' status "$work/status" \
    "$work/stderr" env WINEDEBUG=-all "$@" wine "$exe"
}
