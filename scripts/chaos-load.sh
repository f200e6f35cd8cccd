#!/usr/bin/env bash
# The chaos run: real clients (build/bench/chat_load --chaos), each reaching
# the server through two relays of its own on loopback with faults laid at
# random (latency with jitter, bandwidth limits, stalls of 1-20 s, cuts at a
# random byte by FIN or RST, refusals). Fails when a message is lost or
# doubled, or a client ends without its report on standard error; prints
# key echo median and p99 and what the faults were.
#
#   scripts/chaos-load.sh [--clients N] [--minutes M] [--fault-every S] [--seed S] [BUILD_DIR]
#                        defaults: 10 clients, 10 minutes, a fault every 20 s per client
#   scripts/chaos-load.sh --short [BUILD_DIR]      4 clients for 1 minute (CI)
#   scripts/chaos-load.sh --cluster [--kill SECONDS] ...
#                        the same against a local three-node cluster
#                        (scripts/cluster.sh), the relays in front of its
#                        nodes; with --kill, node 2 is also killed that far
#                        into the run and restarted 20 s later
#
# Everything is on 127.0.0.1 and bounded: the faults stop and the posts end
# after M minutes, and every wait of chat_load has its deadline; the whole
# run is cut by `timeout` at M minutes plus ten.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clients=10 minutes=10 every=20 seed=1 cluster=0 kill_after=""
while [ $# -gt 0 ]; do
  case $1 in
    --clients) clients=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --fault-every) every=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --short) clients=4 minutes=1 every=10; shift ;;
    --cluster) cluster=1; shift ;;
    --kill) kill_after=$2; shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    -*) echo "chaos-load.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/bench/chat_load" ] || { echo "chaos-load: build $build first (chat_load, brivola)" >&2; exit 2; }
limit=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 600 }')
args=(--chaos --clients "$clients" --minutes "$minutes" --fault-every "$every" --seed "$seed")

if [ $cluster = 0 ]; then
  [ -z "$kill_after" ] || { echo "chaos-load: --kill needs --cluster" >&2; exit 2; }
  exec timeout --kill-after=30 "$limit" "$build/bench/chat_load" "${args[@]}"
fi

# shellcheck source=scripts/lib/load_cluster.sh
. "$root/scripts/lib/load_cluster.sh"
load_cluster_start chaos-load "$build/chaos-cluster" "$kill_after"

status=0
timeout --kill-after=30 "$limit" "$build/bench/chat_load" "${args[@]}" --servers "$load_hosts" \
  --user "$BRIVOLA_USER" --password "$BRIVOLA_PASSWORD" --database "$BRIVOLA_DATABASE" || status=$?
load_cluster_wait
exit $status
