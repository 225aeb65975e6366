#!/usr/bin/env bash
# Builds the formula fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in a build folder of its own and runs it for a bounded number of inputs and seconds.
# Any crash, leak, undefined behaviour or input slower than the timeout fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${TARVENTO_FUZZ_BUILD:-$root/build-fuzz}
runs=${TARVENTO_FUZZ_RUNS:-200000}
seconds=${TARVENTO_FUZZ_SECONDS:-60}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTARVENTO_FUZZ=ON -DTARVENTO_SANITIZE=ON -DTARVENTO_TESTS=OFF -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" --target tarvento_formulas_fuzz -j2

# New inputs go to a scratch corpus inside the build folder; the seeds in the tree stay as
# they are.
corpus=$build/formula-corpus
mkdir -p "$corpus"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

"$build/formulas/fuzz/tarvento_formulas_fuzz" \
  -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -dict="$root/formulas/fuzz/formula.dict" -artifact_prefix="$build/" \
  "$corpus" "$root/formulas/fuzz/corpus"
