#!/usr/bin/env bash
# Makes the chat's database ready on this machine in one step, and is
# harmless to run again:
#   - installs mariadb-server when it is missing;
#   - unless a server already answers on 127.0.0.1:PORT, initialises a
#     private data directory (never inside the repository) and starts
#     mariadbd on 127.0.0.1:PORT as the current user, its local socket in a
#     directory only the user may enter;
#   - on that server (its own), creates the database, the chat account (for
#     the loopback hosts 127.0.0.1 and localhost only, SELECT and INSERT
#     only) and the table of store/schema.sql;
#   - on a server it did not start, creates nothing unless asked with
#     BRIVOLA_PROVISION_FOREIGN=1 (and then only when the server's
#     administrator can log in through its local socket); otherwise it says
#     what is missing and how to create it;
#   - checks that the chat account can read the table.
# The account's password is generated for this installation (from
# /dev/urandom) and written to the option file the client reads,
# ${XDG_CONFIG_HOME:-~/.config}/brivola/my.cnf (mode 0600); a later run keeps
# it. A password given in BRIVOLA_PASSWORD is used instead and written
# nowhere.
# It stops nothing it did not start; `provision-db.sh stop` stops the server
# it started in its data directory, and nothing else; `provision-db.sh
# socket` prints the path of that server's local socket.
#
# Environment, all optional (the option file's values come next, then the
# defaults):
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
#   BRIVOLA_PROVISION_FOREIGN=1  create the database, account and table also
#                       on a server it did not start
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "provision-db: $*" >&2; }
die() { say "$*"; exit 1; }

# shellcheck source=scripts/option-file.sh
. "$root/scripts/option-file.sh"
# shellcheck source=scripts/lib/mariadb.sh
. "$root/scripts/lib/mariadb.sh"
# shellcheck source=scripts/lib/packages.sh
. "$root/scripts/lib/packages.sh"

action=${1:-start}
# The environment first, then the option file, then the defaults.
host=${BRIVOLA_HOST:-$(brivola_option host)}
host=${host:-127.0.0.1}
port=${BRIVOLA_PORT:-$(brivola_option port)}
port=${port:-3306}
user=${BRIVOLA_USER:-$(brivola_option user)}
user=${user:-$(db_builtin user)}
database=${BRIVOLA_DATABASE:-$(brivola_option database)}
database=${database:-$(db_builtin database)}
state=${XDG_STATE_HOME:-$HOME/.local/state}
datadir=${BRIVOLA_DATADIR:-$state/brivola/mariadb}
datadir=${datadir%/}
socket=${BRIVOLA_SOCKET:-$datadir.sock}
# The socket's directory is made private when it is one of ours.
[ "$(dirname "$socket")" = "$state/brivola" ] && private_socket_dir=1 || private_socket_dir=0
pidfile=$datadir.pid
logfile=$datadir.log
me=$(id -un)
is_root=0
[ "$(id -u)" -eq 0 ] && is_root=1

# A socket path longer than the kernel's limit cannot be bound: then one in
# a directory of the user's own under /tmp.
long_socket=$socket
socket=$(db_socket_path "$socket" "/tmp/brivola-$(id -u)/$port.sock")
[ "$socket" = "$long_socket" ] || private_socket_dir=1
if [ "$action" = socket ]; then
  echo "$socket"
  exit 0
fi

# --- stop -------------------------------------------------------------------
if [ "$action" = stop ]; then
  if pid=$(db_server_pid "$pidfile" "$datadir"); then
    db_stop_pid "$pid" 30 || die "the server of $datadir (pid $pid) did not stop within 30 s"
    say "stopped the server of $datadir"
    exit 0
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
if [ -z "$(db_find_tool mariadbd)" ] || [ -z "$(db_find_tool mariadb)" ]; then
  pkg_install mariadb-server mariadb-client
fi
mariadbd=$(db_find_tool mariadbd)
client=$(db_find_tool mariadb)
admin_tool=$(db_find_tool mariadb-admin)

# Something accepts connections on the port (whether it lets us in or not).
answers() { db_port_listening "$port"; }

# A directory only the user may enter, made when missing; refuses one that
# is someone else's or a link.
private_dir() {
  local d=$1
  (umask 077 && mkdir -p "$d")
  if [ ! -d "$d" ] || [ -L "$d" ] || [ ! -O "$d" ]; then die "$d is not a directory of $me's own"; fi
  chmod 700 "$d"
}

# --- start our own server unless one answers ----------------------------------------
started=0
if ! answers; then
  mkdir -p "$(dirname "$datadir")"
  # mariadbd makes its socket with mode 0777: a directory of ours keeps
  # other users away from it from the start; one the caller chose is left as
  # it is, and the socket itself is narrowed once the server is up.
  if [ "$private_socket_dir" -eq 1 ]; then
    private_dir "$(dirname "$socket")"
  else
    mkdir -p "$(dirname "$socket")"
  fi
  as_user=()
  [ $is_root -eq 1 ] && as_user=(--user=root)   # mariadbd refuses root otherwise
  if [ ! -d "$datadir/mysql" ]; then
    say "initialising $datadir"
    db_install_datadir "$datadir" "$logfile" "${as_user[@]}" || die "could not initialise $datadir"
  fi
  say "starting mariadbd on 127.0.0.1:$port ($datadir)"
  # shellcheck disable=SC2086  # the extra options are words on purpose
  setsid "$mariadbd" --no-defaults --datadir="$datadir" --tmpdir="$(db_tmpdir "$datadir")" "${as_user[@]}" \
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
  chmod 600 "$socket"
  started=1
fi

# --- an administrator login through a local socket of the server on our port ------
# The server is this script's own when it was started just now or when it
# serves our data directory (started by an earlier run).
admin_socket=""
own=$started
for s in "$socket" /run/mysqld/mysqld.sock /var/run/mysqld/mysqld.sock; do
  [ -S "$s" ] || continue
  answer=$("$client" --no-defaults --protocol=socket -S "$s" -u"$me" -N -B \
             -e 'SELECT @@port, @@datadir' 2>/dev/null) || continue
  read -r p served <<<"$answer"
  if [ "$p" = "$port" ]; then
    admin_socket=$s
    [ "$(realpath -m "$served")" = "$(realpath -m "$datadir")" ] && own=1
    break
  fi
done
if [ $own -eq 0 ] && [ "${BRIVOLA_REQUIRE_OWN:-0}" = 1 ]; then
  die "port $port is taken by a server that is not the one of $datadir"
fi
provision=$own
[ $own -eq 0 ] && [ "${BRIVOLA_PROVISION_FOREIGN:-0}" = 1 ] && provision=1

# The password: the one given, else the installation's (from the option file),
# else a new one, written to the option file before any account gets it. A
# server that is not provisioned is only checked, with the password the
# client would use, whose built-in default is in cmake/builtin_defaults.txt.
generate_password() { head -c 18 /dev/urandom | base64 | tr '+/' '-_'; }
password=${BRIVOLA_PASSWORD:-$(brivola_option password)}
if [ -z "$password" ]; then
  option_file=$(brivola_option_file)
  if [ $provision -eq 1 ] && [ -e "$option_file" ]; then
    die "$option_file holds no password for [brivola]: add one, or remove the file to have one made"
  elif [ $provision -eq 1 ]; then
    password=$(generate_password)
    [ ${#password} -eq 24 ] || die "could not read /dev/urandom"
    brivola_write_option_file 127.0.0.1 "$port" "$user" "$password" "$database"
    say "the chat's password for this installation is in $option_file"
  else
    password=$(db_builtin password) || die "no built-in password"
  fi
fi

if [ $provision -eq 1 ] && [ -n "$admin_socket" ]; then
  # Creates what is missing and gives the account the chosen password; on the
  # script's own server an account for any host (made by earlier versions)
  # goes: the chat needs only the loopback ones.
  drop_any=()
  [ $own -eq 1 ] && drop_any=(--drop-any-host)
  db_provision_sql "$user" "$password" "$database" --set-password "${drop_any[@]}" | "$client" --no-defaults --protocol=socket -S "$admin_socket" -u"$me" \
    || die "creating the database, account or table failed"
fi

# --- what the chat needs, seen from its own account --------------------------------
if MYSQL_PWD=$password "$client" --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -u"$user" \
     -D"$database" -N -B -e 'SELECT COUNT(*) FROM brivola WHERE 1 = 0' >/dev/null 2>&1; then
  say "ready: database $database, account $user, table brivola on 127.0.0.1:$port"
  exit 0
fi
if [ $provision -eq 0 ]; then
  cat >&2 <<EOF
provision-db: a server that this script did not start answers on 127.0.0.1:$port,
  and the chat cannot use it: the account $user cannot log in with the
  client's password setting, or the database $database or its table brivola
  is missing. Nothing was created there. Either stop that server, or choose
  another port with BRIVOLA_PORT, or have this script create them there with
  BRIVOLA_PROVISION_FOREIGN=1 (its administrator must be able to log in
  through its local socket), or, as the server's administrator, run:
EOF
else
  cat >&2 <<EOF
provision-db: a server answers on 127.0.0.1:$port, but the chat cannot use it,
  and no administrator could log in through a local socket to create what is
  missing. As the server's administrator, run:
EOF
fi
cat >&2 <<EOF
    CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET latin1;
    CREATE USER IF NOT EXISTS '$user'@'localhost' IDENTIFIED BY '<password>';
    CREATE USER IF NOT EXISTS '$user'@'127.0.0.1' IDENTIFIED BY '<password>';
    GRANT SELECT, INSERT ON \`$database\`.* TO '$user'@'localhost';
    GRANT SELECT, INSERT ON \`$database\`.* TO '$user'@'127.0.0.1';
  then, in the database $database, the statement of store/schema.sql
  (<password> is the client's password setting: BRIVOLA_PASSWORD, or the
  password of $(brivola_option_file)). If the account exists with another
  password, set it with ALTER USER ... IDENTIFIED BY.
EOF
exit 1
