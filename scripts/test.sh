#!/usr/bin/env bash
# Installs what is missing, builds the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, starts a Firebird server on 127.0.0.1:3050 and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

build=${TARVENTO_TEST_BUILD:-$root/build-test}
# The benchmarks are built too (not run), so that they keep compiling as the code changes.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVENTO_SANITIZE=ON \
  -DTARVENTO_TESTS=ON -DTARVENTO_BENCH=ON -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" -j"$(nproc)"

# The database layer's tests also run once against a real server over TCP.
bash scripts/firebird-server.sh start
export TARVENTO_TEST_FB_SERVER=127.0.0.1
export TARVENTO_TEST_FB_PORT=3050
export TARVENTO_TEST_FB_PASSWORD="$(bash scripts/firebird-server.sh password)"

# Firebird's engine keeps process-lifetime caches that LeakSanitizer would report as leaks.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
# Once more with the attachment pool off: every request then attaches on its own.
TARVENTO_TEST_POOL=off ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
