#!/usr/bin/env bash
# Makes the chat's database ready on this machine in one step, and is
# harmless to run again:
#   - installs mariadb-server when it is missing;
#   - unless a server already answers on 127.0.0.1:PORT, initialises a
#     private data directory (never inside the repository) and starts
#     mariadbd on 127.0.0.1:PORT as the current user;
#   - creates the database, the chat account (for 'localhost' and '%', SELECT
#     and INSERT only) and the table of store/schema.sql, when the server's
#     administrator can log in through the local socket; otherwise it says
#     what is missing and how to create it;
#   - checks that the chat account can read the table.
# It stops nothing it did not start; `provision-db.sh stop` stops the server
# it started in its data directory, and nothing else.
#
# Environment, all optional:
#   BRIVOLA_HOST        only a local host (127.0.0.1, localhost) is provisioned
#   BRIVOLA_PORT        TCP port (3306)
#   BRIVOLA_DATADIR     data directory
#                       (${XDG_STATE_HOME:-~/.local/state}/brivola/mariadb)
#   BRIVOLA_SOCKET      the server's local socket (DATADIR.sock)
#   BRIVOLA_USER, BRIVOLA_PASSWORD, BRIVOLA_DATABASE
#                       the chat's account and database, as the client reads
#                       them (same defaults)
#   BRIVOLA_MARIADBD_ARGS  extra options for a server this script starts
#   BRIVOLA_REQUIRE_OWN=1  fail instead of using a server it did not start
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "provision-db: $*" >&2; }
die() { say "$*"; exit 1; }

action=${1:-start}
host=${BRIVOLA_HOST:-127.0.0.1}
port=${BRIVOLA_PORT:-3306}
state=${XDG_STATE_HOME:-$HOME/.local/state}
datadir=${BRIVOLA_DATADIR:-$state/brivola/mariadb}
datadir=${datadir%/}
socket=${BRIVOLA_SOCKET:-$datadir.sock}
pidfile=$datadir.pid
logfile=$datadir.log
user=${BRIVOLA_USER:-ortolano51}
database=${BRIVOLA_DATABASE:-ortolano51}
# The client's built-in default lives in store/settings.cpp; read it from
# there so the account and the client cannot drift apart.
password=${BRIVOLA_PASSWORD:-$(sed -n 's/.*kDefaultPassword\[\] = "\([a-z]*\)";.*/\1/p' "$root/store/settings.cpp")}
[ -n "$password" ] || die "no password setting found in store/settings.cpp"
me=$(id -un)
is_root=0
[ "$(id -u)" -eq 0 ] && is_root=1

# A socket path longer than the kernel's limit (108 bytes) cannot be bound.
if [ ${#socket} -gt 100 ]; then
  socket=/tmp/brivola-$(id -u)-$port.sock
fi

# --- stop -------------------------------------------------------------------
our_server_pid() {
  [ -f "$pidfile" ] || return 1
  local pid
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "--datadir=$datadir " || return 1
  echo "$pid"
}

if [ "$action" = stop ]; then
  if pid=$(our_server_pid); then
    kill -TERM "$pid"
    for _ in $(seq 1 300); do
      [ -d "/proc/$pid" ] || { say "stopped the server of $datadir"; exit 0; }
      sleep 0.1
    done
    die "the server of $datadir (pid $pid) did not stop within 30 s"
  fi
  say "no server of $datadir is running"
  exit 0
fi
[ "$action" = start ] || die "usage: provision-db.sh [start|stop]"

case $host in
  127.0.0.1|localhost|::1) ;;
  *) say "BRIVOLA_HOST is $host, not this machine: nothing to provision"; exit 0 ;;
esac

# --- the server software ------------------------------------------------------
find_tool() { command -v "$1" 2>/dev/null || { [ -x "/usr/sbin/$1" ] && echo "/usr/sbin/$1"; } || true; }
if [ -z "$(find_tool mariadbd)" ] || [ -z "$(find_tool mariadb)" ]; then
  sudo=()
  [ $is_root -eq 1 ] || sudo=(sudo)
  say "installing mariadb-server"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    mariadb-server mariadb-client >/dev/null
fi
mariadbd=$(find_tool mariadbd)
install_db=$(find_tool mariadb-install-db)
client=$(find_tool mariadb)
admin_tool=$(find_tool mariadb-admin)

answers() {
  # Something accepts connections on the port (whether it lets us in or not).
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null
}

# --- start our own server unless one answers ----------------------------------------
started=0
if ! answers; then
  mkdir -p "$(dirname "$datadir")"
  as_user=()
  [ $is_root -eq 1 ] && as_user=(--user=root)   # mariadbd refuses root otherwise
  if [ ! -d "$datadir/mysql" ]; then
    say "initialising $datadir"
    mkdir -p "$datadir"
    "$install_db" --no-defaults --datadir="$datadir" "${as_user[@]}" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$me" \
      --skip-test-db --skip-name-resolve >"$logfile" 2>&1 \
      || { tail -n 20 "$logfile" >&2; die "could not initialise $datadir"; }
  fi
  say "starting mariadbd on 127.0.0.1:$port ($datadir)"
  # shellcheck disable=SC2086  # the extra options are words on purpose
  setsid "$mariadbd" --no-defaults --datadir="$datadir" "${as_user[@]}" \
    --bind-address=127.0.0.1 --port="$port" --socket="$socket" \
    --pid-file="$pidfile" --log-error="$logfile" --skip-name-resolve \
    ${BRIVOLA_MARIADBD_ARGS:-} </dev/null >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 1 600); do
    "$admin_tool" --no-defaults --protocol=socket -S "$socket" -u"$me" ping >/dev/null 2>&1 && break
    kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$logfile" >&2; die "mariadbd stopped at start"; }
    sleep 0.1
  done
  answers || { tail -n 20 "$logfile" >&2; die "mariadbd does not answer on 127.0.0.1:$port"; }
  started=1
fi

# --- an administrator login through a local socket of the server on our port ------
admin_socket=""
for s in "$socket" /run/mysqld/mysqld.sock /var/run/mysqld/mysqld.sock; do
  [ -S "$s" ] || continue
  p=$("$client" --no-defaults --protocol=socket -S "$s" -u"$me" -N -B -e 'SELECT @@port' 2>/dev/null) || continue
  if [ "$p" = "$port" ]; then admin_socket=$s; break; fi
done
if [ $started -eq 0 ] && [ "${BRIVOLA_REQUIRE_OWN:-0}" = 1 ] && [ "$admin_socket" != "$socket" ]; then
  die "port $port is taken by a server that is not the one of $datadir"
fi

sql_text() { local v=${1//\\/\\\\}; printf "'%s'" "${v//\'/\'\'}"; }
sql_name() { printf '`%s`' "${1//\`/\`\`}"; }

if [ -n "$admin_socket" ]; then
  # Creates what is missing; an account that exists already keeps its password.
  {
    echo "CREATE DATABASE IF NOT EXISTS $(sql_name "$database") CHARACTER SET latin1;"
    for h in localhost %; do
      echo "CREATE USER IF NOT EXISTS $(sql_text "$user")@$(sql_text "$h") IDENTIFIED BY $(sql_text "$password");"
      echo "GRANT SELECT, INSERT ON $(sql_name "$database").* TO $(sql_text "$user")@$(sql_text "$h");"
    done
    echo "USE $(sql_name "$database");"
    cat "$root/store/schema.sql"
  } | "$client" --no-defaults --protocol=socket -S "$admin_socket" -u"$me" \
    || die "creating the database, account or table failed"
fi

# --- what the chat needs, seen from its own account --------------------------------
if MYSQL_PWD=$password "$client" --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -u"$user" \
     -D"$database" -N -B -e 'SELECT COUNT(*) FROM brivola WHERE 1 = 0' >/dev/null 2>&1; then
  say "ready: database $database, account $user, table brivola on 127.0.0.1:$port"
  exit 0
fi
cat >&2 <<EOF
provision-db: a server answers on 127.0.0.1:$port, but the chat cannot use it:
  the account $user cannot log in with the password setting, or the database
  $database or its table brivola is missing, and no administrator could log
  in through a local socket to create them. As the server's administrator, run:
    CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET latin1;
    CREATE USER IF NOT EXISTS '$user'@'localhost' IDENTIFIED BY '<BRIVOLA_PASSWORD>';
    CREATE USER IF NOT EXISTS '$user'@'%' IDENTIFIED BY '<BRIVOLA_PASSWORD>';
    GRANT SELECT, INSERT ON \`$database\`.* TO '$user'@'localhost';
    GRANT SELECT, INSERT ON \`$database\`.* TO '$user'@'%';
  then, in the database $database, the statement of store/schema.sql
  (<BRIVOLA_PASSWORD> is the client's password setting). If the account exists
  with another password, set it with ALTER USER ... IDENTIFIED BY.
EOF
exit 1
