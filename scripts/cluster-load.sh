#!/usr/bin/env bash
# The load run of real clients (build/bench/chat_load) against a local
# three-node cluster: the clients spread over the nodes, each naming all
# three. With --kill SECONDS, node 2 is killed (SIGKILL) that long into the
# run and restarted 20 s later, so the run shows what a node's loss costs the
# clients on it; the run still fails when a post is lost or doubled.
#
# Usage: scripts/cluster-load.sh [--clients N] [--minutes M] [--kill SECONDS] [--live push|on|off]
#                               [--notify all|mention|none] [--scan-ms MS] [--post-every LO-HI] [BUILD_DIR]
#
# Without --kill the run also prints the three nodes' CPU per client.
#
# The cluster lives in BUILD_DIR/load-cluster, made afresh, and is stopped at
# the end, also on failure. Everything is bounded: chat_load stops after M
# minutes, and the cluster's start has its own deadlines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clients=6 minutes=0.5 kill_after="" live=off notify=all scan_ms=100 post_every=2-10
while [ $# -gt 0 ]; do
  case $1 in
    --clients) clients=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --kill) kill_after=$2; shift 2 ;;
    --live) live=$2; shift 2 ;;
    --notify) notify=$2; shift 2 ;;
    --scan-ms) scan_ms=$2; shift 2 ;;
    --post-every) post_every=$2; shift 2 ;;
    -*) echo "usage: cluster-load.sh [--clients N] [--minutes M] [--kill SECONDS] [--live push|on|off]" \
             "[--notify all|mention|none] [--scan-ms MS] [--post-every LO-HI] [BUILD_DIR]" >&2
        exit 2 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/bench/chat_load" ] || { echo "cluster-load: build $build first" >&2; exit 2; }
# shellcheck source=scripts/lib/load_cluster.sh
. "$root/scripts/lib/load_cluster.sh"
load_cluster_start cluster-load "$build/load-cluster" "$kill_after"

# The nodes' pids, for their CPU (a killed node's restart is another
# process: with --kill the figure is not printed).
pids=()
if [ -z "$kill_after" ]; then
  mapfile -t pids < <(load_cluster status "$build/load-cluster" | awk 'NR > 1 && $3 ~ /^[0-9]+$/ { print $3 }')
fi
pid_args=()
[ ${#pids[@]} -eq 0 ] || pid_args=(--server-pids "$(IFS=,; echo "${pids[*]}")")

status=0
"$build/bench/chat_load" --clients "$clients" --minutes "$minutes" --live "$live" --notify "$notify" --scan-ms "$scan_ms" --post-every "$post_every" --servers "$load_hosts" \
  --user "$BRIVOLA_USER" --password "$BRIVOLA_PASSWORD" --database "$BRIVOLA_DATABASE" "${pid_args[@]}" || status=$?
load_cluster_wait
exit $status
