#!/usr/bin/env bash
# Looks at a terminal program as a person would: runs it in a detached tmux
# pane of 100x30, types into it and prints the pane, colours included. A
# manual, secondary view; the automated end-to-end tests read the screen
# through libvterm (tests/e2e/pty_terminal.h).
#
#   scripts/tmux-screen.sh start [--] COMMAND [ARGS...]   run COMMAND in a fresh pane
#   scripts/tmux-screen.sh keys KEY...     tmux key names: Enter Escape F5 PageDown M-c C-c ...
#   scripts/tmux-screen.sh type TEXT       TEXT typed literally
#   scripts/tmux-screen.sh show            the pane with colours (capture-pane -e -p)
#   scripts/tmux-screen.sh text            the pane as plain text (capture-pane -p)
#   scripts/tmux-screen.sh wait TEXT [SECONDS]   until TEXT shows (default 10 s); 1 if not
#   scripts/tmux-screen.sh status          alternate screen, cursor, and whether the program ended
#   scripts/tmux-screen.sh stop            end the session
#
# Example:
#   scripts/tmux-screen.sh start build/brivola
#   scripts/tmux-screen.sh wait Nickname && scripts/tmux-screen.sh type anna && scripts/tmux-screen.sh keys Enter
#   scripts/tmux-screen.sh show; scripts/tmux-screen.sh keys Escape; scripts/tmux-screen.sh status
#
# A private tmux server (socket "brivola-screen", no user configuration) keeps
# this apart from any tmux the user runs; TMUX_SCREEN_SOCKET and
# TMUX_SCREEN_SESSION choose others; TMUX_SCREEN_SIZE (COLSxROWS, 100x30 if
# unset) the pane's size. The pane stays after the program ends, so its last
# screen and exit status can still be read.
set -euo pipefail

socket=${TMUX_SCREEN_SOCKET:-brivola-screen}
session=${TMUX_SCREEN_SESSION:-screen}
t() { tmux -L "$socket" -f /dev/null "$@"; }

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

command -v tmux >/dev/null || { echo "tmux-screen: tmux is not installed (scripts/deps.sh)" >&2; exit 1; }
[ $# -ge 1 ] || usage
action=$1
shift
case "$action" in
  keys|type|show|text|wait|status)
    t has-session -t "$session" 2>/dev/null || { echo "tmux-screen: no session; use start first" >&2; exit 1; } ;;
esac

case "$action" in
  start)
    [ "${1:-}" = "--" ] && shift
    [ $# -ge 1 ] || usage
    t kill-session -t "$session" 2>/dev/null || true
    # A placeholder first, so remain-on-exit is set before the program can end.
    size=${TMUX_SCREEN_SIZE:-100x30}
    t new-session -d -s "$session" -x "${size%x*}" -y "${size#*x}" 'sleep 86400'
    t set-option -g default-terminal tmux-256color
    t set-option -g remain-on-exit on
    t set-option -g escape-time 10
    t respawn-pane -k -t "$session" -c "$PWD" -- "$@"
    ;;
  keys)
    t send-keys -t "$session" "$@"
    ;;
  type)
    t send-keys -t "$session" -l "$*"
    ;;
  show)
    t capture-pane -t "$session" -e -p
    ;;
  text)
    t capture-pane -t "$session" -p
    ;;
  wait)
    [ $# -ge 1 ] || usage
    deadline=$(( $(date +%s) + ${2:-10} ))
    until t capture-pane -t "$session" -p | grep -qF -- "$1"; do
      if [ "$(date +%s)" -ge "$deadline" ]; then
        echo "tmux-screen: \"$1\" did not show; the pane is:" >&2
        t capture-pane -t "$session" -p >&2
        exit 1
      fi
      sleep 0.1
    done
    ;;
  status)
    t display-message -p -t "$session" \
      'alternate_screen=#{alternate_on} cursor_visible=#{cursor_flag} cursor=#{cursor_y},#{cursor_x} size=#{pane_height}x#{pane_width} ended=#{pane_dead} exit_status=#{pane_dead_status} signal=#{pane_dead_signal}'
    ;;
  stop)
    t kill-session -t "$session" 2>/dev/null || true  # the server ends with its last session
    ;;
  *)
    usage
    ;;
esac
