#!/usr/bin/env bash
# The soak run: 10 real clients posting for an hour (build/bench/chat_load),
# every client's resident size, open descriptors and CPU sampled each
# minute; prints the samples and each figure's slope per hour from the
# third minute on, where a leak shows as a steady climb. It fails, as the
# load run does, when a post is lost or doubled.
#
#   scripts/soak.sh [--clients N] [--minutes M] [--sample-seconds S] [BUILD_DIR]
#                   defaults: 10 clients, 60 minutes, a sample every 60 s
#
# A server of the run's own on 127.0.0.1; bounded by `timeout` at M minutes
# plus ten.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clients=10 minutes=60 sample=60 settle=2
while [ $# -gt 0 ]; do
  case $1 in
    --clients) clients=$2; shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --sample-seconds) sample=$2; shift 2 ;;
    --settle-minutes) settle=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
build=$(cd "${1:-$root/build}" && pwd)
[ -x "$build/bench/chat_load" ] || { echo "soak: build $build first (chat_load, brivola)" >&2; exit 2; }
limit=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 + 600 }')
exec timeout --kill-after=30 "$limit" "$build/bench/chat_load" --clients "$clients" --minutes "$minutes" \
  --sample-seconds "$sample" --settle-minutes "$settle"
