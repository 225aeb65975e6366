#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) in a
# build folder of its own and runs each for a bounded time: the formula language, the HTTP
# service with the dispatcher behind it, query strings and form bodies, welcome messages and
# access tags, the JSON bodies clients send, and the row-set JSON writers read back.
# Any crash, leak, undefined behaviour, broken contract or input slower than the time-out fails
# the script. TARVENTO_FUZZ_SECONDS sets the time per target (30), TARVENTO_FUZZ_TARGETS a
# subset ("http params").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=${TARVENTO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${TARVENTO_FUZZ_SECONDS:-30}
read -r -a targets <<<"${TARVENTO_FUZZ_TARGETS:-formulas http params tenant json_bodies row_set_json}"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTARVENTO_FUZZ=ON -DTARVENTO_SANITIZE=ON -DTARVENTO_TESTS=OFF -DCMAKE_CXX_FLAGS="-O1" \
  "${launcher[@]}" >/dev/null
names=()
for t in "${targets[@]}"; do names+=("tarvento_${t}_fuzz"); done
cmake --build "$build" -j"$(nproc)" --target "${names[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for t in "${targets[@]}"; do
  if [ "$t" = formulas ]; then
    folder=formulas/fuzz
    seeds=$root/formulas/fuzz/corpus
    dict=$root/formulas/fuzz/formula.dict
  else
    folder=server/fuzz
    seeds=$root/server/fuzz/corpus/$t
    dict=$root/server/fuzz/$t.dict
  fi
  # New inputs go to a scratch corpus inside the build folder; the seeds in the tree stay as
  # they are.
  corpus=$build/corpus-$t
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -timeout=40 -rss_limit_mb=2048 -max_len=8192
    -artifact_prefix="$build/$t-" -print_final_stats=0)
  [ -f "$dict" ] && args+=(-dict="$dict")
  [ -d "$seeds" ] || seeds=
  echo "fuzzing $t for ${seconds}s"
  "$build/$folder/tarvento_${t}_fuzz" "${args[@]}" "$corpus" ${seeds:+"$seeds"} 2>"$build/$t.log" ||
    { tail -n 60 "$build/$t.log"; echo "fuzz target $t failed (input in $build/$t-*)"; exit 1; }
  grep -E '^Done' "$build/$t.log" || true
done
