# shellcheck shell=bash
# The three-node cluster that a load run's clients share: made afresh in a
# folder of the build tree, stopped and removed when the script exits (also
# on failure), with node 2 killed and restarted during the run on demand.
# Sourced by cluster-load.sh and chaos-load.sh.
#
# load_cluster_start NAME DIR KILL_AFTER: starts the cluster in DIR, exports
# the clients' account (BRIVOLA_USER, BRIVOLA_PASSWORD, BRIVOLA_DATABASE),
# sets `load_hosts` to the nodes' list; with KILL_AFTER (seconds, or empty)
# node 2 is killed that long after the start and restarted 20 s later.
# load_cluster_wait: waits for that kill and restart to be over.

load_cluster_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
load_cluster_dir=""
load_cluster_killer=""
# shellcheck disable=SC2034 # read by the script that sources this one
load_hosts=""

load_cluster() { "$load_cluster_root/scripts/cluster.sh" "$@"; }

load_cluster_finish() {
  if [ -n "$load_cluster_killer" ]; then kill "$load_cluster_killer" 2>/dev/null || true; fi
  if [ -n "$load_cluster_dir" ]; then
    load_cluster stop "$load_cluster_dir" || true
    rm -rf "$load_cluster_dir"
  fi
}

load_cluster_start() {
  local name=$1 kill_after=$3
  load_cluster_dir=$2
  trap load_cluster_finish EXIT
  [ -d "$load_cluster_dir" ] && load_cluster stop "$load_cluster_dir"
  rm -rf "$load_cluster_dir"
  # The chat's account of the cluster is the one the clients log in with.
  export BRIVOLA_USER=brivola_load BRIVOLA_DATABASE=brivola_load
  BRIVOLA_PASSWORD=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
  export BRIVOLA_PASSWORD
  load_cluster start "$load_cluster_dir"
  # shellcheck disable=SC2034 # read by the script that sources this one
  load_hosts=$(load_cluster hosts "$load_cluster_dir")
  if [ -n "$kill_after" ]; then
    (
      sleep "$kill_after"
      echo "$name: killing node 2 at $(date -u +%T)"
      load_cluster kill 2 "$load_cluster_dir"
      sleep 20
      echo "$name: restarting node 2 at $(date -u +%T)"
      load_cluster restart 2 "$load_cluster_dir"
    ) &
    load_cluster_killer=$!
  fi
}

load_cluster_wait() {
  if [ -n "$load_cluster_killer" ]; then wait "$load_cluster_killer" 2>/dev/null || true; fi
  load_cluster_killer=""
}
