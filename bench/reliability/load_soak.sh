#!/usr/bin/env bash
# Load and soak of the real tarvento-server on a customer database with the synthetic
# manufacturer (embedded engine):
#   1. wrk, 64 connections for 60 s each, against DateTime, mobile/calcPrecoVenda and a
#      mobile/request GET: requests per second, p99 and errors;
#   2. a client sending its headers at a byte a second while wrk runs DateTime: when the server
#      cuts it (the read time-out is 10 s) and whether wrk saw any error meanwhile;
#   3. the soak: 32 connections for SOAK_MINUTES (10) over the three requests in turn, with the
#      full cost calculation run again and again beside them; the server's resident memory and
#      open descriptors sampled every 10 s. Both must be flat at the end: the last minute's
#      average within 10 % (memory) and 8 descriptors of the second minute's.
#
#   bench/reliability/load_soak.sh BUILD_DIR     (LOAD_SECONDS, SOAK_MINUTES change the times)
#
# Every figure is printed with the load average at that moment; the exit status is 1 when a
# request failed or memory or descriptors grew.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cd "$(dirname "$0")/../.."
root=$PWD
source bench/reliability/common.sh
command -v wrk >/dev/null || bash scripts/install-deps.sh
ulimit -n "$(ulimit -Hn)"

seconds=${LOAD_SECONDS:-60}
soak_minutes=${SOAK_MINUTES:-10}
failed=0
miss() { echo "MISSED: $*"; failed=1; }

mkdir -p "$work/srv/data"
"$db_tool" create "$work/srv/data/LOJA.FDB" small >/dev/null
start_server "$work/srv"
echo "server pid $server_pid at $base_url; load $(load)"

datetime="$base_url/ServerEventsCusto/DateTime"
preco="$base_url/mobile/calcPrecoVenda?dwwelcomemessage=LOJA&pVlrCustoItem=1234%2C56&pPerComissao=4%2C5"
preco+="&pCodEmpresa=1&pPerICMS=12&pPerNFE=60&pPerFinanceiro=1%2C99&pDiasPrazo=56&pPerFrete=3%2C5&pPerLucro=18"
query="$base_url/mobile/request?dwwelcomemessage=LOJA&pSql=select+first+20+*+from+MATPRIMA"
for url in "$datetime" "$preco" "$query"; do
  code=$(status "$url")
  [ "$code" = 200 ] || { echo "$url answered $code" >&2; curl -s -H "$auth" "$url" | head -c 300 >&2; exit 1; }
done

# wrk NAME CONNECTIONS SECONDS [WRK ARGS] URL: prints one line of figures; any error fails.
bench() {
  local name=$1 connections=$2 duration=$3 out
  shift 3
  out=$(wrk -t2 -c"$connections" -d"${duration}s" --timeout 10s --latency -H "$auth" "$@")
  printf '== %s\n%s\n' "$name" "$out" >>"$work/wrk.txt"
  grep -qE 'Non-2xx|Socket errors' <<<"$out" && miss "$name: $(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ')"
  awk -v name="$name" -v load="$(load)" '
    /^Requests\/sec:/ { rate = $2 }
    /requests in/ { total = $1 }
    $1 == "99%" { p99 = $2 }
    $1 == "50%" { p50 = $2 }
    END { printf "%-26s %8.0f req/s  p50 %-8s p99 %-8s %s requests  (load %s)\n", name, rate, p50, p99, total, load }' <<<"$out"
}

echo "== load: 64 connections, ${seconds}s each"
bench DateTime 64 "$seconds" "$datetime"
bench calcPrecoVenda 64 "$seconds" "$preco"
bench "mobile/request GET" 64 "$seconds" "$query"

echo "== a client sending its headers at a byte a second, beside wrk on DateTime"
python3 - "${base_url#http://127.0.0.1:}" >"$work/slow.txt" <<'PY' &
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
start = time.time()
header = b"GET /ServerEventsCusto/DateTime HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"s" * 100
for i in range(60):
    try:
        s.send(header[i:i + 1])
        s.settimeout(1.0)
        if s.recv(1) == b"":
            break
    except socket.timeout:
        continue
    except OSError:
        break
print("%.1f" % (time.time() - start))
PY
slow_pid=$!
bench "DateTime beside it" 64 15 "$datetime"
wait "$slow_pid"
cut=$(cat "$work/slow.txt")
echo "slow client cut after ${cut}s (load $(load))"
awk -v c="$cut" 'BEGIN { exit !(c >= 9.5 && c <= 12) }' || miss "slow client cut after ${cut}s, not at 10 s"

echo "== soak: 32 connections for ${soak_minutes} min, cost calculations beside them"
cat >"$work/mix.lua" <<LUA
local paths = {"/ServerEventsCusto/DateTime", "${preco#$base_url}", "${query#$base_url}"}
local i = 0
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
LUA
(
  runs=0
  while [ ! -e "$work/soak.done" ]; do
    run_calculation "$base_url" LOJA || { echo "calculation failed" >"$work/calc.failed"; break; }
    runs=$((runs + 1))
    echo "$runs" >"$work/calc.runs"
  done
) &
calc_pid=$!
cleanup_pids+=("$calc_pid")
(
  echo "seconds rss_kib fds load1"
  for ((t = 0; t <= soak_minutes * 60; t += 10)); do
    echo "$t $(rss_kib "$server_pid") $(fd_count "$server_pid") $(cut -d' ' -f1 /proc/loadavg)"
    sleep 10
  done
) >"$work/samples.txt" &
sampler_pid=$!
bench "soak mix" 32 $((soak_minutes * 60)) -s "$work/mix.lua" "$base_url"
wait "$sampler_pid" || true
touch "$work/soak.done"
wait "$calc_pid" || true
[ -e "$work/calc.failed" ] && miss "a cost calculation failed during the soak"
echo "full cost calculations during the soak: $(cat "$work/calc.runs" 2>/dev/null || echo 0)"
echo "samples (every 10 s): seconds rss_kib fds load1"
awk 'NR > 1 && (NR - 2) % 6 == 0' "$work/samples.txt"
awk -v failedfile="$work/flat.failed" '
  NR == 1 { next }
  { t = $1; rss[t] = $2; fd[t] = $3 }
  t >= 60 && t < 120 { r2 += $2; f2 += $3; n2++ }
  { last[NR] = $0 }
  END {
    for (k in rss) if (k + 0 > max) max = k + 0
    for (k in rss) if (k + 0 > max - 60) { rl += rss[k]; fl += fd[k]; nl++ }
    r2 /= n2; f2 /= n2; rl /= nl; fl /= nl
    printf "second minute: rss %.0f KiB, fds %.1f; last minute: rss %.0f KiB, fds %.1f\n", r2, f2, rl, fl
    if (rl > r2 * 1.10 || fl > f2 + 8) { print "not flat" > failedfile }
  }' "$work/samples.txt"
[ -e "$work/flat.failed" ] && miss "memory or descriptors grew during the soak"
cp "$work/samples.txt" "${SOAK_SAMPLES_OUT:-/dev/null}" 2>/dev/null || true
exit "$failed"
