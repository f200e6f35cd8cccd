# shellcheck shell=bash
# The MariaDB jobs that several scripts share: finding the server's tools,
# initialising a data directory, finding and stopping a
# server of ours, the chat's provisioning SQL, socket paths, free ports, and
# the built-in account. Sourced, not run; every function is prefixed db_ and
# uses only its arguments (no global of the caller).
#
# Used by provision-db.sh, cluster.sh and test-db-server.sh. Packages are
# installed through lib/packages.sh.

db_lib_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# --- the built-in account ------------------------------------------------------
# The value of NAME (user, database, password) in cmake/builtin_defaults.txt,
# the file the program's defaults are made from.
db_builtin() {
  local name=$1 file=$db_lib_root/cmake/builtin_defaults.txt key value
  while IFS='=' read -r key value; do
    [ "$key" = "$name" ] && { echo "$value"; return 0; }
  done <"$file"
  echo "no $name in $file" >&2
  return 1
}

# --- tools ----------------------------------------------------------------------
# The path of a server tool (mariadbd, mariadb, mariadb-install-db, ...),
# also where Debian puts the daemon outside a user's PATH; "" when missing.
db_find_tool() {
  command -v "$1" 2>/dev/null || { [ -x "/usr/sbin/$1" ] && echo "/usr/sbin/$1"; } || true
}

# --- data directories and servers -------------------------------------------------
# The temporary directory of the server of DATADIR, made when missing: a
# server of its own each, since a server starting up deletes the temporary
# files ("#sql...") it finds in its temporary directory, those of another
# server starting beside it in the same one too.
db_tmpdir() {
  local tmp="${1%/}-tmp"
  mkdir -p "$tmp"
  echo "$tmp"
}

# Initialises DATADIR (when it holds no system tables yet), its output in
# LOG; the administrator is the current user through the local socket only.
# Further arguments go to mariadb-install-db (e.g. --user=mysql).
db_install_datadir() {
  local datadir=$1 log=$2
  shift 2
  [ -d "$datadir/mysql" ] && return 0
  mkdir -p "$datadir"
  "$(db_find_tool mariadb-install-db)" --no-defaults --datadir="$datadir" --tmpdir="$(db_tmpdir "$datadir")" "$@" \
    --auth-root-authentication-method=socket --auth-root-socket-user="$(id -un)" \
    --skip-test-db --skip-name-resolve >"$log" 2>&1 || { tail -n 20 "$log" >&2; return 1; }
}

# The pid of the server PIDFILE names, when that process is a server of
# DATADIR (pids are reused: a stale file must not name another process).
db_server_pid() {
  local pidfile=$1 datadir=$2 pid
  [ -f "$pidfile" ] || return 1
  pid=$(cat "$pidfile" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "--datadir=$datadir " || return 1
  echo "$pid"
}

# Sends SIGTERM to PID and waits up to SECONDS for it to end; 1 if it did not.
db_stop_pid() {
  local pid=$1 seconds=$2
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 $((seconds * 10))); do
    [ -d "/proc/$pid" ] || return 0
    sleep 0.1
  done
  return 1
}

# SOCKET when the kernel can bind it (a path under 108 bytes; 100 leaves
# room), else FALLBACK.
db_socket_path() {
  if [ ${#1} -le 100 ]; then echo "$1"; else echo "$2"; fi
}

# --- ports -----------------------------------------------------------------------------
# Whether something listens on loopback port PORT.
db_port_listening() {
  timeout 1 bash -c "exec 3<>/dev/tcp/127.0.0.1/$1" 2>/dev/null
}

# A port nothing listens on now, random within [20000, 32000), below the
# kernel's ephemeral range so no outgoing connection takes it meanwhile.
# Callers retry on another when a start finds it taken after all.
db_free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 12000))
    db_port_listening "$p" || { echo "$p"; return 0; }
  done
  echo "no free port found" >&2
  return 1
}

# --- provisioning ----------------------------------------------------------------------
db_sql_text() { local v=${1//\\/\\\\}; printf "'%s'" "${v//\'/\'\'}"; }
# shellcheck disable=SC2016 # the backquotes are SQL's
db_sql_name() { printf '`%s`' "${1//\`/\`\`}"; }

# The SQL that makes the chat's database, its account on the loopback hosts
# (SELECT and INSERT only) and its table. Options: --set-password also
# gives an existing account PASSWORD; --drop-any-host drops an account of
# the same name for any host (earlier versions made one).
db_provision_sql() {
  local user=$1 password=$2 database=$3 set_password=0 drop_any=0 h opt
  shift 3
  for opt in "$@"; do
    case $opt in
      --set-password) set_password=1 ;;
      --drop-any-host) drop_any=1 ;;
    esac
  done
  echo "CREATE DATABASE IF NOT EXISTS $(db_sql_name "$database") CHARACTER SET latin1;"
  for h in localhost 127.0.0.1; do
    echo "CREATE USER IF NOT EXISTS $(db_sql_text "$user")@$(db_sql_text "$h") IDENTIFIED BY $(db_sql_text "$password");"
    if [ $set_password -eq 1 ]; then
      echo "ALTER USER $(db_sql_text "$user")@$(db_sql_text "$h") IDENTIFIED BY $(db_sql_text "$password");"
    fi
    echo "GRANT SELECT, INSERT ON $(db_sql_name "$database").* TO $(db_sql_text "$user")@$(db_sql_text "$h");"
  done
  if [ $drop_any -eq 1 ]; then echo "DROP USER IF EXISTS $(db_sql_text "$user")@'%';"; fi
  echo "USE $(db_sql_name "$database");"
  cat "$db_lib_root/store/schema.sql"
}
