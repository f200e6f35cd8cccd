#!/usr/bin/env bash
# End-to-end run of brivola.exe in wine's console inside a tmux pane of
# 100 x 30, read back as the user sees it: the login form, the chat screen,
# a post that reaches the table, and Escape's end with status 0; then Alt+C
# on the form, which ends the program at once, also with status 0; the
# small-window notice in a smaller console; and the end with status 1 when
# there is no console.
#
# Usage (ctest runs it): brivola_e2e.sh SOURCE_DIR BRIVOLA_EXE
# with BRIVOLA_TEST_DB_DIR (the tests' server, scripts/test-db-server.sh)
# and WINEPREFIX in the environment.
set -euo pipefail
src=${1:?source dir}
exe=${2:?brivola.exe}
port=$(cat "${BRIVOLA_TEST_DB_DIR:?the tests server directory}/port")
work=$(mktemp -d)
# shellcheck source=tests/windows/e2e_lib.sh
. "$src/tests/windows/e2e_lib.sh"

db=brivola_win_e2e_$$
admin=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -ubrivola_admin -pbrivola-test-admin)
cleanup() {
  screen stop
  rm -rf "$work"
  "${admin[@]}" -e "DROP DATABASE IF EXISTS $db" || true
}
trap cleanup EXIT
"${admin[@]}" -e "CREATE DATABASE $db"
"${admin[@]}" "$db" <"$src/store/schema.sql"

# The row with its colours shows the text after this SGR number (with other
# SGR settings between, as tmux gives them back). The text is a plain one.
coloured() {
  local esc=$'\e'
  # -N keeps trailing blanks, which may be coloured.
  tmux -L "$TMUX_SCREEN_SOCKET" -f /dev/null capture-pane -t "$TMUX_SCREEN_SESSION" -e -p -N | sed -n "$(($1 + 1))p" |
    grep -qE -- "$esc\[$2m($esc\[[0-9;]*m)*$3" || fail "row $1: \"$3\" is not in colour $2"
}
cursor_at() { screen status | grep -q "cursor=$1,$2 " || fail "cursor not at ($1, $2): $(screen status)"; }
launch() {
  launch_with BRIVOLA_HOST=127.0.0.1 BRIVOLA_PORT="$port" BRIVOLA_USER=brivola_admin \
    BRIVOLA_PASSWORD=brivola-test-admin BRIVOLA_DATABASE="$db" BRIVOLA_LAYOUT="${layout:-fit}"
}
start() {
  launch
  screen wait "<ESC> to close" 60 || fail "no login form"
}

# The login form.
start
at 5 30 "Nick Name (nome utente)"
at 7 30 "Room (stanza)"
at 28 43 "<ESC> to close"
coloured 28 93 "<ESC> to close"
coloured 5 47 "               "
cursor_at 5 55

# The chat screen.
screen type wina
screen keys Enter
screen type lobby
screen keys Enter
screen wait "Special for QUADRIFOGLIO" 30 || fail "no chat screen"
at 0 2 "Brivola ver. 2.28"
at 1 0 "╔═══"
at 1 97 "══╗"
at 13 0 "║"
at 13 99 "║"
at 26 0 "╚═══"
at 26 97 "══╝"
at 27 2 "wina"
at 29 1 "Special for QUADRIFOGLIO"
coloured 1 94 "╔"

# A post: on the screen and in the table.
screen type "hello from wine"
screen keys Enter
screen wait "hello from wine" 20 || fail "the post did not show"
at 25 12 "wina"
at 25 28 "hello from wine"
rows=$("${admin[@]}" -N "$db" -e \
  "SELECT COUNT(*) FROM brivola WHERE utente='wina' AND stanza='lobby' AND messaggio='hello from wine'")
[ "$rows" = 1 ] || fail "the table holds $rows rows of the post"

# Escape leaves with status 0.
screen keys Escape
ended_with 0

# Alt+C on the form ends the program at once, also with status 0.
start
screen keys M-c
ended_with 0

# With the fixed layout, in a console that cannot be made 100 x 30 (wine's
# is never larger than its terminal) the notice stands in place of the
# screen, and Escape still leaves.
layout=fixed TMUX_SCREEN_SIZE=80x24 launch
screen wait "needs a window of at least 100 × 30;" 60 || fail "no notice in a small console"
at 11 30 "this one is 80 × 24."
screen keys Escape
ended_with 0

# Laid out for the window (the default), the same console shows the login
# form, its "<ESC> to close" two rows above the bottom.
TMUX_SCREEN_SIZE=80x24 launch
screen wait "<ESC> to close" 60 || fail "no login form at 80 x 24"
at 22 43 "<ESC> to close"
screen keys Escape
ended_with 0

# Without a console (no terminal for wine to make one of) it stops at once.
status=0
err=$(WINEDEBUG=-all timeout 60 wine "$exe" </dev/null 2>&1 >/dev/null) || status=$?
[ $status -eq 1 ] || fail "without a console: status $status"
grep -q "Unrecoverable error 10001: Can't allocate console" <<<"$err" || fail "without a console: \"$err\""
echo "brivola.exe under wine: login form, chat screen, post, Escape, Alt+C, small console and no console as expected"
