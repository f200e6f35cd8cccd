#!/usr/bin/env bash
# Builds the key-decoder fuzzer with clang in a build directory of its own and
# runs it for a bounded time: the first argument in seconds (default 60).
# Exits non-zero when the fuzzer finds a crash or a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIVOLA_FUZZ=ON -DBRIVOLA_WERROR=ON >/dev/null
cmake --build "$build" -j2 --target key_decoder_fuzz
corpus="$build/fuzz-corpus/key_decoder"
artifacts="$build/fuzz-artifacts/"  # inputs that crashed, to replay: key_decoder_fuzz FILE
mkdir -p "$corpus" "$artifacts"
"$build/fuzz/key_decoder_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=4096 \
  -dict=fuzz/key_decoder.dict -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus"
