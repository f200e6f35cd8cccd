#!/usr/bin/env bash
# A local three-node MariaDB Galera cluster holding the chat's table, for
# trying a room spread over several servers on one machine, and for the
# cluster tests. Every node listens on 127.0.0.1 only, on private ports
# chosen at the first start and remembered in the cluster directory.
#
# Usage: scripts/cluster.sh [start|stop|status|kill N|restart N|hosts|sql N] [DIR]
#   start      starts the nodes that are not running (the first one founds the
#              cluster when none runs), waits until all three are ready, and
#              makes the chat's database, account (loopback only, SELECT and
#              INSERT) and table. Harmless to run again.
#   stop       stops every node of DIR, and nothing else.
#   status     per node: SQL port, pid, wsrep_ready, cluster size.
#   kill N     SIGKILLs node N (1-3), as a crash would.
#   restart N  starts node N again (stopping it first if it runs); it catches
#              up from the others and rejoins.
#   hosts      prints the BRIVOLA_HOST value naming the three nodes.
#   sql N      runs the SQL on standard input as the administrator on node N.
#
# DIR, or BRIVOLA_CLUSTER_DIR, is where the nodes keep their data, logs and
# ports (default ${XDG_STATE_HOME:-~/.local/state}/brivola/cluster).
# BRIVOLA_USER, BRIVOLA_PASSWORD and BRIVOLA_DATABASE name the chat's account
# and database, with the client's defaults.
#
# Run as root, the servers run as the `mysql` user (the state transfer
# refuses to work as root): DIR's parents must be searchable by it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/mariadb.sh
. "$root/scripts/lib/mariadb.sh"
say() { echo "cluster: $*" >&2; }
die() { say "$*"; exit 1; }
usage() { die "usage: cluster.sh start|stop|status|kill N|restart N|hosts|sql N [DIR]"; }

action=${1:-start}
node_arg=""
case $action in
  kill|restart|sql) node_arg=${2:-}; [[ $node_arg =~ ^[123]$ ]] || usage; shift 2 ;;
  start|stop|status|hosts) shift || true ;;
  *) usage ;;
esac
state=${XDG_STATE_HOME:-$HOME/.local/state}
dir=${1:-${BRIVOLA_CLUSTER_DIR:-$state/brivola/cluster}}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
user=${BRIVOLA_USER:-$(db_builtin user)}
database=${BRIVOLA_DATABASE:-$(db_builtin database)}
password=${BRIVOLA_PASSWORD:-$(db_builtin password)}
me=$(id -un)
run_as=()      # how a command runs as the servers' user
server_user=() # mariadbd's --user option
if [ "$(id -u)" -eq 0 ]; then
  getent passwd mysql >/dev/null || die "run as root, the nodes need the mysql user (package mariadb-server)"
  run_as=(runuser -u mysql --)
  server_user=(--user=mysql)
fi

mariadbd=$(db_find_tool mariadbd)
client=$(db_find_tool mariadb)
provider=/usr/lib/galera/libgalera_smm.so
if [ "$action" != stop ] && { [ -z "$mariadbd" ] || [ -z "$client" ] || [ ! -f "$provider" ]; }; then
  die "mariadb-server (with galera-4, rsync) is not installed: run scripts/deps.sh"
fi

node_dir() { echo "$dir/node$1"; }
socket_of() {
  db_socket_path "$(node_dir "$1")/mariadbd.sock" "/tmp/brivola-cluster-$(id -u)-$(port_of "$1" sql).sock"
}

# --- ports: four per node, chosen once --------------------------------------
ports_file=$dir/ports
choose_ports() {
  local chosen=() p
  while [ ${#chosen[@]} -lt 12 ]; do
    p=$(db_free_port) || die "no free ports"
    [[ " ${chosen[*]} " == *" $p "* ]] && continue
    chosen+=("$p")
  done
  {
    echo "# node sql gcomm ist sst"
    for i in 1 2 3; do
      local b=$(((i - 1) * 4))
      echo "$i ${chosen[b]} ${chosen[b + 1]} ${chosen[b + 2]} ${chosen[b + 3]}"
    done
  } >"$ports_file"
}
port_of() {
  local col
  case $2 in sql) col=2 ;; gcomm) col=3 ;; ist) col=4 ;; sst) col=5 ;; esac
  awk -v n="$1" -v c="$col" '$1 == n { print $c }' "$ports_file"
}

# --- processes ----------------------------------------------------------------
node_pid() { db_server_pid "$(node_dir "$1")/mariadbd.pid" "$(node_dir "$1")/data"; }
running() { node_pid "$1" >/dev/null; }

admin_sql() { # node, then SQL on stdin
  "$client" --no-defaults --protocol=socket -S "$(socket_of "$1")" -u"$me" -N -B "${@:2}"
}
status_value() {
  admin_sql "$1" -e "SHOW GLOBAL STATUS LIKE '$2'" 2>/dev/null | awk '{ print $2 }'
}
ready() { [ "$(status_value "$1" wsrep_ready)" = ON ]; }

wait_ready() { # node, seconds[, pid of a server just started]
  local pid=${3:-}
  for _ in $(seq 1 $(($2 * 5))); do
    ready "$1" && return 0
    # Until the server writes its pid file, the process just started stands for it.
    [ -n "$pid" ] && [ -d "/proc/$pid" ] || pid=$(node_pid "$1") || {
      tail -n 30 "$(node_dir "$1")/mariadbd.log" >&2
      die "node $1 stopped while starting"
    }
    sleep 0.2
  done
  tail -n 30 "$(node_dir "$1")/mariadbd.log" >&2
  die "node $1 (pid $pid) not ready within $2 s"
}

cluster_address() {
  local list=() i
  for i in 1 2 3; do list+=("127.0.0.1:$(port_of "$i" gcomm)"); done
  (IFS=,; echo "gcomm://${list[*]}")
}

# The options of node $1, after --defaults-file (which must come first). An
# empty defaults file keeps the state-transfer scripts, which read the
# server's option files, away from the system's /etc/mysql/my.cnf.
node_options() {
  local i=$1 d
  d=$(node_dir "$i")
  echo --defaults-file="$dir/empty.cnf" --datadir="$d/data" --tmpdir="$(db_tmpdir "$d/data")" "${server_user[@]}" \
    --bind-address=127.0.0.1 --port="$(port_of "$i" sql)" --socket="$(socket_of "$i")" \
    --pid-file="$d/mariadbd.pid" --log-error="$d/mariadbd.log" --skip-name-resolve \
    --innodb-buffer-pool-size=16M --max-connections=200 --performance-schema=OFF \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name="brivola-$(cksum <<<"$dir" | cut -d' ' -f1)" \
    --wsrep-cluster-address="$(cluster_address)" --wsrep-node-name="node$i" \
    --wsrep-node-address="127.0.0.1:$(port_of "$i" gcomm)" --wsrep-sst-method=rsync \
    --wsrep-sst-receive-address="127.0.0.1:$(port_of "$i" sst)"
}
provider_options() {
  echo "gmcast.listen_addr=tcp://127.0.0.1:$(port_of "$1" gcomm);ist.recv_addr=127.0.0.1:$(port_of "$1" ist);gcache.size=16M;pc.recovery=FALSE"
}

grastate() { # node, key
  sed -n "s/^$2:[[:space:]]*//p" "$(node_dir "$1")/data/grastate.dat" 2>/dev/null || true
}

# After a crash the state file holds no position: ask the server for the one
# its storage recovered, so it catches up incrementally instead of copying all.
recovered_position() {
  local i=$1 d log
  d=$(node_dir "$i")
  [ -f "$d/data/grastate.dat" ] || return 0
  [ "$(grastate "$i" seqno)" = -1 ] || return 0
  log=$d/recover.log
  : >"$log"
  [ ${#run_as[@]} -eq 0 ] || chown mysql: "$log"
  # shellcheck disable=SC2046  # node_options gives words on purpose
  "$mariadbd" $(node_options "$i") --wsrep-provider-options="$(provider_options "$i")" \
    --wsrep-recover --log-error="$log" </dev/null >/dev/null 2>&1 || true
  sed -n 's/.*WSREP: Recovered position: \([0-9a-f-]*:-\{0,1\}[0-9]*\).*/\1/p' "$log" | tail -n 1
}

start_node() { # node, bootstrap (0/1)
  local i=$1 d position extra=()
  d=$(node_dir "$i")
  mkdir -p "$d/data"
  db_tmpdir "$d/data" >/dev/null  # before the servers' user is given the node's tree
  [ ${#run_as[@]} -eq 0 ] || chown -R mysql: "$d"
  if [ "$2" = 1 ]; then
    if [ ! -d "$d/data/mysql" ]; then
      say "initialising node $i"
      db_install_datadir "$d/data" "$d/install.log" "${server_user[@]}" || die "could not initialise node $i"
    fi
    # The founder's state must be marked safe to found a cluster from.
    [ -f "$d/data/grastate.dat" ] && sed -i 's/^safe_to_bootstrap:.*/safe_to_bootstrap: 1/' "$d/data/grastate.dat"
    extra+=(--wsrep-new-cluster)
  fi
  position=$(recovered_position "$i")
  [ -z "$position" ] || extra+=(--wsrep-start-position="$position")
  say "starting node $i on 127.0.0.1:$(port_of "$i" sql)${extra:+ (${extra[*]})}"
  # shellcheck disable=SC2046
  setsid "$mariadbd" $(node_options "$i") --wsrep-provider-options="$(provider_options "$i")" \
    "${extra[@]}" </dev/null >/dev/null 2>&1 &
  # Up to 120 s: a joiner spends most of its start in the state transfer.
  wait_ready "$i" 120 $!
}

stop_node() {
  local pid
  pid=$(node_pid "$1") || return 0
  db_stop_pid "$pid" 60 || die "node $1 (pid $pid) did not stop within 60 s"
}

# The node whose data is the newest: the one marked safe to found from, else
# the highest committed position.
founder() {
  local i best=1 best_seq=-2 seq
  for i in 1 2 3; do
    [ "$(grastate "$i" safe_to_bootstrap)" = 1 ] && { echo "$i"; return; }
  done
  for i in 1 2 3; do
    [ -d "$(node_dir "$i")/data/mysql" ] || continue
    seq=$(grastate "$i" seqno)
    if [ "$seq" = -1 ]; then seq=$(recovered_position "$i"); seq=${seq##*:}; fi
    [ -n "$seq" ] && [ "$seq" -gt "$best_seq" ] && { best=$i; best_seq=$seq; }
  done
  echo "$best"
}

# Loopback only: the nodes listen on 127.0.0.1 and the socket.
provision() {
  db_provision_sql "$user" "$password" "$database" | admin_sql "$1" ||
    die "creating the database, account or table failed"
}

hosts_value() {
  echo "127.0.0.1:$(port_of 1 sql),127.0.0.1:$(port_of 2 sql),127.0.0.1:$(port_of 3 sql)"
}

any_running() { running 1 || running 2 || running 3; }

case $action in
  stop)
    [ -f "$ports_file" ] || { say "no cluster in $dir"; exit 0; }
    # All at once: stopping one by one costs 5-8 s per node.
    for i in 1 2 3; do stop_node "$i" & done
    wait
    say "stopped the nodes of $dir"
    ;;
  status)
    [ -f "$ports_file" ] || { say "no cluster in $dir"; exit 1; }
    printf '%-5s %-6s %-8s %-12s %s\n' node port pid wsrep_ready cluster_size
    for i in 1 2 3; do
      if pid=$(node_pid "$i"); then
        printf '%-5s %-6s %-8s %-12s %s\n' "$i" "$(port_of "$i" sql)" "$pid" \
          "$(status_value "$i" wsrep_ready)" "$(status_value "$i" wsrep_cluster_size)"
      else
        printf '%-5s %-6s %-8s %-12s %s\n' "$i" "$(port_of "$i" sql)" - - -
      fi
    done
    ;;
  hosts)
    [ -f "$ports_file" ] || die "no cluster in $dir"
    hosts_value
    ;;
  kill)
    pid=$(node_pid "$node_arg") || die "node $node_arg is not running"
    kill -KILL "$pid"
    while [ -d "/proc/$pid" ]; do sleep 0.05; done
    say "killed node $node_arg (pid $pid)"
    ;;
  sql)
    admin_sql "$node_arg"
    ;;
  start|restart)
    : >"$dir/empty.cnf"
    [ ${#run_as[@]} -eq 0 ] || {
      chown mysql: "$dir" "$dir/empty.cnf"
      "${run_as[@]}" test -x "$dir" || die "the mysql user cannot reach $dir: make its parents searchable"
    }
    if ! any_running; then
      # Ports are chosen once; when one has been taken meanwhile, all change
      # (nothing runs, so nothing holds the old ones).
      busy=0
      if [ -f "$ports_file" ]; then
        for p in $(awk '!/^#/ { print $2, $3, $4, $5 }' "$ports_file"); do db_port_listening "$p" && busy=1; done
      fi
      [ -f "$ports_file" ] && [ $busy -eq 0 ] || choose_ports
    fi
    if [ "$action" = restart ]; then
      any_running || die "no node of $dir runs: use start"
      stop_node "$node_arg"
      start_node "$node_arg" 0
    else
      if ! any_running; then start_node "$(founder)" 1; fi
      for i in 1 2 3; do running "$i" || start_node "$i" 0; done
      for i in 1 2 3; do wait_ready "$i" 60; done
      for i in 1 2 3; do if ready "$i"; then provision "$i"; break; fi; done
    fi
    # Ready means the node serves statements; after a full start, all three
    # should also see each other.
    if [ "$action" = start ]; then
      deadline=$((SECONDS + 60))
      until [ "$(status_value 1 wsrep_cluster_size)" = 3 ]; do
        [ $SECONDS -lt $deadline ] || die "the nodes do not form one cluster of 3 within 60 s"
        sleep 0.5
      done
    fi
    say "ready: BRIVOLA_HOST=$(hosts_value)"
    ;;
esac
