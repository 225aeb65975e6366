#!/usr/bin/env bash
# The server killed with SIGKILL at random moments of a full cost calculation (embedded engine,
# forced writes on). Each time: the database file must pass "gfix -v -full", and the calculation
# run again to its end must leave exactly the rows of a calculation never interrupted.
#
#   bench/reliability/kill9_loop.sh BUILD_DIR [TIMES] [small|medium|full]   (20 times, medium)
#
# A first calculation over freshly generated data is not the reference: composed raw materials
# that use other composed ones read those ones' stored cost, which the generator leaves
# unrelated to their lines, so each run moves the values one level further along such chains.
# The database is therefore calculated until a run leaves the rows as they were; from then on
# every full calculation leaves those rows, interrupted before or not.
#
# gfix may report warnings after a kill (pages the engine allocated and had not linked yet);
# only errors fail a run.
#
# The exit status is 1 when any validation reported a fault or any rerun differed.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR [TIMES] [small|full]}" && pwd)
times=${2:-20}
size=${3:-medium}
cd "$(dirname "$0")/../.."
root=$PWD
source bench/reliability/common.sh
command -v gfix >/dev/null || bash scripts/install-deps.sh

failed=0
db=$work/srv/data/LOJA.FDB
mkdir -p "$work/srv/data"
"$db_tool" create "$db" "$size"
touch "$work/reference.txt"
for ((settle = 1; ; settle++)); do
  start_server "$work/srv"
  start=$(date +%s.%N)
  run_calculation "$base_url" LOJA
  duration=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
  kill -TERM "$server_pid"; wait "$server_pid" || true
  "$db_tool" rows "$db" >"$work/settled.txt"
  cmp -s "$work/settled.txt" "$work/reference.txt" && break
  mv "$work/settled.txt" "$work/reference.txt"
  [ "$settle" -lt 10 ] || { echo "the calculation does not settle in 10 runs" >&2; exit 1; }
done
echo "settled after $((settle - 1)) runs; an uninterrupted calculation: ${duration}s," \
  "$(wc -l <"$work/reference.txt") rows (load $(load))"

validate() {
  gfix -v -full -user SYSDBA "$db" 2>&1
}

for ((i = 1; i <= times; i++)); do
  start_server "$work/srv"
  run_calculation "$base_url" LOJA >/dev/null 2>&1 &
  calc=$!
  # A random moment inside the calculation.
  delay=$(awk -v d="$duration" -v r="$RANDOM" 'BEGIN { printf "%.2f", d * r / 32768 }')
  sleep "$delay"
  kill -KILL "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  wait "$calc" 2>/dev/null || true
  report=$(validate) || report="$report (gfix failed)"
  warnings=$(awk -F: '/warnings/ { n += $2 } END { print n + 0 }' <<<"$report")
  if grep -qE 'errors[[:space:]]*:|failed|rror' <<<"$(grep -v 'Summary of validation errors' <<<"$report")"; then
    echo "run $i: killed after ${delay}s: gfix reported: $report"
    failed=1
    clean=no
  else
    clean=yes
  fi
  start_server "$work/srv"
  if ! run_calculation "$base_url" LOJA; then
    echo "run $i: the rerun failed"
    failed=1
  fi
  kill -TERM "$server_pid"; wait "$server_pid" || true
  "$db_tool" rows "$db" >"$work/rerun.txt"
  if cmp -s "$work/reference.txt" "$work/rerun.txt"; then
    verdict="same rows"
  else
    verdict="ROWS DIFFER: $(diff "$work/reference.txt" "$work/rerun.txt" | head -5 | tr '\n' ' ' || true)"
    failed=1
  fi
  echo "run $i: killed after ${delay}s; gfix: no errors: $clean, warnings $warnings; rerun: $verdict (load $(load))"
done
exit "$failed"
