#!/usr/bin/env bash
# Builds every fuzz target with clang, the fuzzer's coverage and the
# sanitizers (address, undefined) in a build directory of its own, and runs
# them. A target is fuzz/NAME_fuzz.cpp, built as NAME_fuzz; its seeds are
# fuzz/corpus/NAME_fuzz/ (read, never written: new inputs go to the build
# directory) and its dictionary fuzz/NAME_fuzz.dict or fuzz/NAME.dict.
#
#   scripts/fuzz.sh [SECONDS]            every target briefly: SECONDS in all
#                                        (default 60) split evenly (CI)
#   scripts/fuzz.sh --long [--runs N] [--max-minutes M] [TARGET...]
#                                        each target to N inputs (default
#                                        10000000) or M minutes (default 240)
#                                        whichever comes first
#   --workers W                          W processes per target on the one
#                                        corpus, each to N/W inputs (a slow
#                                        target on W cores); inputs add up
#
# Prints inputs run and crashes per target; exits non-zero when any target
# found a crash, a hang or a leak. A crashing input is kept in
# BUILD/fuzz-artifacts/ (replay: BUILD/fuzz/NAME_fuzz FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

long=0 runs=10000000 max_minutes=240 seconds=60 workers=1
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --long) long=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --max-minutes) max_minutes=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *)
      if [ $long = 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then seconds=$1; else targets+=("${1%.cpp}"); fi
      shift ;;
  esac
done
if [ ${#targets[@]} = 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no targets under fuzz/" >&2; exit 2; }
[[ $workers =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: --workers takes a count from 1" >&2; exit 2; }

build=${FUZZ_BUILD_DIR:-build-fuzz}
# The option-file target writes a tree of files for every input: in memory
# (TMPDIR on /dev/shm) the long run goes about twice as fast.
if [ $long = 1 ] && [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
[ "${FUZZ_SKIP_DEPS:-0}" = 1 ] || scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVOLA_FUZZ=ON \
  -DBRIVOLA_WERROR=ON >/dev/null
cmake --build "$build" -j2 $(printf -- '--target %s ' "${targets[@]}")

# The brief run's share of the budget, at least a few seconds each.
share=$(( seconds / ${#targets[@]} ))
[ $share -ge 5 ] || share=5

artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
mkdir -p "$artifacts" "$logs"
summary=()
failed=0
for name in "${targets[@]}"; do
  binary="$build/fuzz/$name"
  [ -x "$binary" ] || { echo "fuzz.sh: no binary $binary" >&2; exit 2; }
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [ -d "fuzz/corpus/$name" ] && dirs+=("$root/fuzz/corpus/$name")
  args=(-timeout=10 -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/$name-")
  for dict in "fuzz/$name.dict" "fuzz/${name%_fuzz}.dict"; do
    if [ -f "$dict" ]; then args+=(-dict="$dict"); break; fi
  done
  if [ $long = 1 ]; then
    args+=(-runs=$(( (runs + workers - 1) / workers )) -max_total_time=$(( max_minutes * 60 )))
  else
    args+=(-max_total_time="$share")
  fi
  more=""
  [ "$workers" = 1 ] || more=" ($workers workers)"
  echo "fuzz.sh: $name: ${args[*]}$more"
  start=$(date +%s)
  # Worker 1 logs to NAME.log, the others to NAME.W.log; each finds what
  # the others add to the corpus when it reloads it.
  pids=() worker_logs=()
  for w in $(seq 1 "$workers"); do
    log="$logs/$name.log"
    [ "$w" = 1 ] || log="$logs/$name.$w.log"
    worker_logs+=("$log")
    # Leaks are reported at exit of each input in the sanitizer's way.
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$binary" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  took=$(( $(date +%s) - start ))
  inputs=0
  for log in "${worker_logs[@]}"; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    [ -n "$n" ] || n=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
    inputs=$(( inputs + ${n:-0} ))
  done
  crashes=0
  if [ $status != 0 ]; then
    crashes=1
    failed=1
    grep -E 'ERROR|SUMMARY|Test unit written|deadly signal|timeout' "${worker_logs[@]}" | head -20 >&2 || true
  fi
  summary+=("$(printf '%-22s inputs %12s   crashes %d   %6d s' "$name" "${inputs:-?}" $crashes $took)")
done

echo "fuzz.sh: results (a target stops at its first crash; logs in $logs)"
printf '  %s\n' "${summary[@]}"
if [ $long = 1 ]; then
  echo "fuzz.sh: goal: $runs inputs per target, 0 crashes"
fi
exit $failed
