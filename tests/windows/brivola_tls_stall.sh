#!/usr/bin/env bash
# brivola.exe under wine, over TLS in each mode, to a server that stops
# answering: it logs in through a proxy (socat, then stopped with SIGSTOP,
# so that it holds the connection open and passes nothing) and posts once.
# Stalled at a post, the run ends in the report within the time-outs, its
# last line saying the message may or may not have arrived; stalled while
# idle, the next refresh ends it so, with no such line. Once the proxy
# passes again the server holds the first post once, the stalled one at
# most once, and nothing else.
#
# Usage (ctest runs it): brivola_tls_stall.sh SOURCE_DIR BRIVOLA_EXE
# with BRIVOLA_TEST_TLS_DIR (tests/windows/tls-server.sh) and WINEPREFIX in
# the environment.
set -euo pipefail
src=${1:?source dir}
exe=${2:?brivola.exe}
tls=${BRIVOLA_TEST_TLS_DIR:?the TLS server directory}
tls_port=$(cat "$tls/port")
work=$(mktemp -d)
# shellcheck source=tests/windows/e2e_lib.sh
. "$src/tests/windows/e2e_lib.sh"

timeout_s=2  # connect, read and write
# A stalled statement waits to send and then for the answer, each at most
# its time-out; the rest is slack for wine and a loaded machine. A stall
# while idle waits first for the refresh, 5 s after the previous one.
bound=$((2 * timeout_s + 4))
refresh=5

db=brivola_win_tls_$$
sql=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$tls_port" -ubrivola_tls -pbrivola-tls-pw)
proxy_pid=
stop_proxy() {
  [ -n "$proxy_pid" ] || return 0
  kill -CONT "$proxy_pid" 2>/dev/null || true
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  proxy_pid=
}
cleanup() {
  stop_proxy
  screen stop
  rm -rf "$work"
  "${sql[@]}" -e "DROP DATABASE IF EXISTS $db" || true
}
trap cleanup EXIT

# socat passes one connection on to the TLS server and logs what passes
# (-v) in $work/proxy.log; its port, which the kernel picked, is read from
# that log.
start_proxy() {
  : >"$work/proxy.log"
  socat -d -d -v TCP-LISTEN:0,bind=127.0.0.1 "TCP:127.0.0.1:$tls_port" 2>>"$work/proxy.log" &
  proxy_pid=$!
  local deadline=$((SECONDS + 10))
  proxy_port=
  until [ -n "$proxy_port" ]; do
    [ $SECONDS -lt $deadline ] || fail "the proxy did not start"
    sleep 0.1
    proxy_port=$(sed -n 's/.* listening on AF=2 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/proxy.log" | head -n1)
  done
}
# Lets the held bytes through and waits until the server has closed the
# chat's connection: by then it has done all the program sent it.
resume_until_the_server_has_all() {
  kill -CONT "$proxy_pid"
  local deadline=$((SECONDS + 20))
  until [ "$("${sql[@]}" -N -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB='$db'")" = 0 ]; do
    [ $SECONDS -lt $deadline ] || fail "$1: the server still holds the chat's connection"
    sleep 0.2
  done
  stop_proxy
}
now() { date +%s.%N; }
# Seconds since $1, to a tenth.
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
# Whether $1 < $2, both decimal.
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

for mode in DISABLED PREFERRED REQUIRED VERIFY_CA VERIFY_IDENTITY; do
  for stall in post idle; do
    case="$mode, $stall stall"
    "${sql[@]}" -e "DROP DATABASE IF EXISTS $db; CREATE DATABASE $db CHARACTER SET latin1"
    "${sql[@]}" "$db" <"$src/store/schema.sql"
    start_proxy
    # Windows' TLS matches only a DNS name of the certificate to the host.
    settings=(BRIVOLA_HOST=localhost BRIVOLA_PORT="$proxy_port" BRIVOLA_USER=brivola_tls
              BRIVOLA_PASSWORD=brivola-tls-pw BRIVOLA_DATABASE="$db" BRIVOLA_SSL_MODE="$mode"
              "BRIVOLA_CONNECT_TIMEOUT=$timeout_s" "BRIVOLA_READ_TIMEOUT=$timeout_s" "BRIVOLA_WRITE_TIMEOUT=$timeout_s")
    case $mode in VERIFY_*) settings+=("BRIVOLA_SSL_CA=Z:$tls/ca.pem") ;; esac
    # No look for new messages at a post stall: the post's own INSERT is what
    # the stall holds (a look's answer held first would keep it from leaving,
    # and the report would rightly say "Not sent").
    if [ $stall = post ]; then settings+=(BRIVOLA_LIVE=off); fi
    launch_with "${settings[@]}"
    screen wait "<ESC> to close" 60 >/dev/null || fail "$case: no login form"
    screen type wina
    screen keys Enter
    screen type lobby
    screen keys Enter
    screen wait "Special for QUADRIFOGLIO" 30 >/dev/null || fail "$case: no chat screen; $(cat "$work/stderr")"
    screen type prima
    screen keys Enter
    at 25 28 prima
    # The session is in clear only without TLS.
    if grep -q prima "$work/proxy.log"; then
      [ "$mode" = DISABLED ] || fail "$case: the session is not encrypted"
    else
      [ "$mode" != DISABLED ] || fail "$case: the session is not in clear"
    fi
    # The post is typed first, so that the stall and Enter come together,
    # soon after the refresh the first post brought: the post, not the next
    # refresh, meets the stall.
    if [ $stall = post ]; then screen type "nel silenzio"; fi
    kill -STOP "$proxy_pid"
    start=$(now)
    limit=$((bound + refresh))
    if [ $stall = post ]; then
      screen keys Enter
      limit=$bound
    fi
    screen wait "No exported method: FIELDGET" $((limit + 10)) >/dev/null || fail "$case: no report"
    took=$(since "$start")
    echo "$case: the box after $took s (time-outs $timeout_s s, bound $limit s)"
    below "$took" "$limit" || fail "$case: the box after $took s, not within $limit s"
    if [ $stall = post ] && ! below $((timeout_s - 1)) "$took"; then
      fail "$case: the box after $took s, before the time-out"
    fi
    screen keys q
    ended_with 1
    err=$(tr -d '\r' <"$work/stderr")
    grep -q "BRIVOLA_READ_TIMEOUT" <<<"$err" || fail "$case: the report names no time-out: $err"
    last=$(tail -n1 <<<"$err")
    if [ $stall = post ]; then
      [ "$last" = "Perhaps not sent (no answer from the server in time), your message was: nel silenzio" ] ||
        fail "$case: the report's last line is \"$last\""
    else
      if grep -qi "not sent" <<<"$err"; then fail "$case: a line about a message: $err"; fi
    fi
    resume_until_the_server_has_all "$case"
    rows=$("${sql[@]}" -N "$db" -e "SELECT CONCAT_WS('|', utente, stanza, messaggio) FROM brivola ORDER BY id")
    case "$stall:$rows" in
      "post:wina|lobby|prima" | "idle:wina|lobby|prima") echo "$case: nothing stored but the first post" ;;
      "post:wina|lobby|prima"$'\n'"wina|lobby|nel silenzio")
        echo "$case: the stalled post stored once, once the proxy passed it on" ;;
      *) fail "$case: the table holds: $rows" ;;
    esac
  done
done
echo "brivola.exe under wine: a stalled TLS session ends in the report within the time-outs in every mode"
