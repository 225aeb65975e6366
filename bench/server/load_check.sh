#!/usr/bin/env bash
# Load checks of the HTTP service, with wrk against nginx serving a small static file in the same
# run and under the same conditions:
#   1. DateTime on tarvento-server, and nginx (measured first and again at the end);
#   2. mobile/calcPrecoVenda on an embedded customer database, and over TCP to the Firebird
#      server on 127.0.0.1:3050 (tarvento_sales_load_server);
#   3. DateTime again while 10,000 idle keep-alive connections are held open
#      (tarvento_idle_clients); the server's resident memory is sampled meanwhile;
#   4. during `slowhttptest -H -c 3000` (headers sent a few bytes at a time), ordinary DateTime
#      requests, each of which must be answered 200 within 2 s.
#
#   bench/server/load_check.sh [BUILD_DIR]     (default: build; run as root, nginx needs it)
#
# BUILD_DIR is a Release build with -DTARVENTO_BENCH=ON (targets tarvento-server,
# tarvento_sales_load_server, tarvento_idle_clients). Every server listens on loopback ports of
# its own, with private configuration and working folders under a temporary directory that is
# removed at the end. wrk: 64 keep-alive connections, 2 threads, 10 s each (LOAD_CONNECTIONS,
# LOAD_DURATION, LOAD_IDLE, LOAD_SLOW change the figures). Every figure is printed with the load
# average of the machine at that moment; the exit status is 1 when any goal below was missed.
set -euo pipefail
build_arg=${1:-}
[ -z "$build_arg" ] || build_arg=$(cd "$build_arg" && pwd)  # as given from the caller's folder
cd "$(dirname "$0")/../.."
root=$PWD
build=${build_arg:-$root/build}
server=$build/app/tarvento-server
sales_server=$build/bench/sales/tarvento_sales_load_server
idle_clients=$build/bench/server/tarvento_idle_clients
for program in "$server" "$sales_server" "$idle_clients"; do
  [ -x "$program" ] || { echo "no $program: build it (Release, TARVENTO_BENCH=ON) first" >&2; exit 2; }
done
for tool in wrk nginx slowhttptest curl; do
  command -v "$tool" >/dev/null || { bash scripts/install-deps.sh; break; }
done

connections=${LOAD_CONNECTIONS:-64}
duration=${LOAD_DURATION:-10s}
idle_count=${LOAD_IDLE:-10000}
slow_count=${LOAD_SLOW:-3000}
password=Carga$RANDOM$RANDOM
auth="Authorization: Basic $(printf 'custo:%s' "$password" | base64 -w0)"
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d /tmp/tarvento-load.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
miss() {
  echo "MISSED: $*"
  failed=1
}
load() { awk '{print $1}' /proc/loadavg; }

source "$root/bench/ports.sh"

# wait_line FILE PATTERN PID ERRORS: waits (at most 60 s) until the program PID writes a line
# matching PATTERN to FILE; shows ERRORS and fails when it ends or the time is up first.
wait_line() {
  for _ in $(seq 1 600); do
    grep -q "$2" "$1" && return 0
    kill -0 "$3" 2>/dev/null || break
    sleep 0.1
  done
  echo "no line $2 in $1" >&2
  cat "$4" >&2
  exit 1
}

# wrk NAME URL [HEADER]: prints "<requests/s> <p99 ms> <errors>" and keeps wrk's report.
bench() {
  local name=$1 url=$2 out
  shift 2
  out=$(wrk -t2 -c"$connections" -d"$duration" --timeout 10s --latency "$@" "$url")
  printf '== %s (load %s)\n%s\n' "$name" "$(load)" "$out" >>"$work/wrk.txt"
  local errors=0
  grep -qE 'Non-2xx|Socket errors' <<<"$out" && errors=1
  awk -v e="$errors" '
    /^Requests\/sec:/ { rate = $2 }
    $1 == "99%" { v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v)
                  p99 = unit == "us" ? v / 1000 : unit == "s" ? v * 1000 : v }
    END { printf "%.0f %.1f %d\n", rate, p99, e }' <<<"$out"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# nginx with a private configuration, in the foreground of a background job.
nginx_port=$(free_port)
mkdir -p "$work/nginx/html"
printf '{"result": "12/12/2026 13:35:25"}' >"$work/nginx/html/datetime.json"
chmod -R a+rX "$work"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
    keepalive_requests 1000000;
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
wait_port "$nginx_port"
nginx_url="http://127.0.0.1:$nginx_port/datetime.json"

# tarvento-server with its own config.ini.
tarvento_port=$(free_port)
mkdir -p "$work/tarvento"
cat >"$work/tarvento/config.ini" <<INI
[CONEXAO]
PortaLocal=$tarvento_port
[SERVIDOR]
SenhaHttp=$password
EnderecoEscuta=127.0.0.1
MaxRequisicoes=1000
INI
(cd "$work/tarvento" && exec "$server" >"$work/tarvento/out.txt" 2>&1) &
server_pid=$!
pids+=("$server_pid")
wait_port "$tarvento_port" || { cat "$work/tarvento/out.txt" >&2; exit 1; }
datetime_url="http://127.0.0.1:$tarvento_port/ServerEventsCusto/DateTime"
curl -fsS -H "$auth" "$datetime_url" >/dev/null

# The sales service (its own customer database) on the embedded engine and over TCP.
start_sales() {  # ENGINE -> sets sales_url
  "$sales_server" "$password" "$1" >"$work/sales-$1.out" 2>"$work/sales-$1.err" &
  sales_pid=$!
  pids+=("$sales_pid")
  wait_line "$work/sales-$1.out" '^PORT ' "$sales_pid" "$work/sales-$1.err"
  local port empresa
  read -r _ port _ empresa <"$work/sales-$1.out"
  sales_url="http://127.0.0.1:$port/mobile/calcPrecoVenda?pVlrCustoItem=1234%2C56"
  sales_url+="&pPerComissao=4%2C5&pCodEmpresa=$empresa&pPerICMS=12&pPerNFE=60"
  sales_url+="&pPerFinanceiro=1%2C99&pDiasPrazo=56&pPerFrete=3%2C5&pPerLucro=18"
  sales_url+="&dwwelcomemessage=LOJA"
  curl -fsS -H "$auth" "$sales_url" >/dev/null
}
stop_sales() {
  kill -TERM "$sales_pid" && wait "$sales_pid" || true
}

report() {  # NAME RESULT NGINX_RATE
  local rate p99 errors
  read -r rate p99 errors <<<"$2"
  printf '%-34s %9s req/s  p99 %7s ms  %-6s ratio to nginx %s  (load %s)\n' "$1" "$rate" "$p99" \
    "$([ "$errors" = 0 ] && echo ok || echo ERRORS)" "$(ratio "$rate" "$3")" "$(load)"
}

echo "Load checks, $(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
nginx_first=$(bench "nginx static file" "$nginx_url")
read -r nginx_rate _ _ <<<"$nginx_first"
report "nginx static file" "$nginx_first" "$nginx_rate"

datetime=$(bench "tarvento-server DateTime" "$datetime_url" -H "$auth")
report "DateTime" "$datetime" "$nginx_rate"
read -r datetime_rate _ datetime_errors <<<"$datetime"
at_least "$(ratio "$datetime_rate" "$nginx_rate")" 1.0 || miss "DateTime below 1.0x nginx"
[ "$datetime_errors" = 0 ] || miss "DateTime had errors"

start_sales embedded
calc=$(bench "calcPrecoVenda embedded" "$sales_url" -H "$auth")
stop_sales
report "calcPrecoVenda embedded" "$calc" "$nginx_rate"
read -r calc_rate calc_p99 calc_errors <<<"$calc"
at_least "$(ratio "$calc_rate" "$nginx_rate")" 0.05 || miss "calcPrecoVenda embedded below 0.05x nginx"
at_least 50 "$calc_p99" || miss "calcPrecoVenda embedded p99 above 50 ms"
[ "$calc_errors" = 0 ] || miss "calcPrecoVenda embedded had errors"

if [ -z "${TARVENTO_TEST_FB_PASSWORD:-}" ]; then
  bash scripts/firebird-server.sh start >/dev/null
  TARVENTO_TEST_FB_PASSWORD=$(bash scripts/firebird-server.sh password)
  export TARVENTO_TEST_FB_PASSWORD
fi
start_sales tcp
calc_tcp=$(bench "calcPrecoVenda over TCP" "$sales_url" -H "$auth")
stop_sales
report "calcPrecoVenda over TCP" "$calc_tcp" "$nginx_rate"
[ "$(awk '{print $3}' <<<"$calc_tcp")" = 0 ] || miss "calcPrecoVenda over TCP had errors"

# Idle keep-alive connections held open during a DateTime run.
rss_before=$(awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status")
"$idle_clients" "$tarvento_port" "$idle_count" /ServerEventsCusto/DateTime "$auth" \
  >"$work/idle.out" 2>&1 &
idle_pid=$!
pids+=("$idle_pid")
wait_line "$work/idle.out" '^READY' "$idle_pid" "$work/idle.out"
rss_peak=0
(while kill -0 "$idle_pid" 2>/dev/null; do
  awk '/^VmRSS/ {print $2}' "/proc/$server_pid/status"
  sleep 0.5
done) >"$work/rss.txt" &
sampler=$!
with_idle=$(bench "DateTime with $idle_count idle connections" "$datetime_url" -H "$auth")
kill -INT "$idle_pid"
wait "$idle_pid" || true
wait "$sampler" || true
rss_peak=$(sort -n "$work/rss.txt" | tail -1)
report "DateTime, $idle_count idle connections" "$with_idle" "$nginx_rate"
read -r idle_rate _ idle_errors <<<"$with_idle"
echo "  idle clients: $(grep '^DONE' "$work/idle.out" || echo 'no total') (requests reopened failed)"
printf '  server resident memory: %d MB before, %d MB at most with the idle connections\n' \
  $((rss_before / 1024)) $((rss_peak / 1024))
printf '  throughput with them: %s of the run without\n' "$(ratio "$idle_rate" "$datetime_rate")"
[ "$rss_peak" -lt $((200 * 1024)) ] || miss "resident memory reached 200 MB"
at_least "$(ratio "$idle_rate" "$datetime_rate")" 0.8 || miss "idle connections cost over 20 %"
[ "$idle_errors" = 0 ] || miss "DateTime with idle connections had errors"

nginx_last=$(bench "nginx static file, again" "$nginx_url")
report "nginx static file, again" "$nginx_last" "$nginx_rate"

# Ordinary requests while slowhttptest holds connections that send their headers slowly.
slowhttptest -H -c "$slow_count" -r 1000 -i 5 -l 30 -p 3 -x 24 -u "$datetime_url" \
  -o "$work/slow" >"$work/slow.txt" 2>&1 &
slow_pid=$!
pids+=("$slow_pid")
sleep 5  # the slow connections open first
probes=0
bad=0
worst=0
while kill -0 "$slow_pid" 2>/dev/null && [ "$probes" -lt 100 ]; do
  answer=$(curl -s -o /dev/null --max-time 2 -w '%{http_code} %{time_total}' -H "$auth" \
    "$datetime_url" || true)
  probes=$((probes + 1))
  read -r code took <<<"$answer"
  [ "$code" = 200 ] || bad=$((bad + 1))
  worst=$(awk -v a="$worst" -v b="${took:-2}" 'BEGIN { print (b > a ? b : a) }')
  sleep 0.2
done
wait "$slow_pid" || true
# Its status lines carry colour codes between the label and the number.
connected=$( (sed 's/\x1b\[[0-9;]*m//g' "$work/slow.txt" | grep -oE 'connected: +[0-9]+' || true) |
  awk '{print $2}' | sort -n | tail -1)
printf 'slowhttptest -H -c %s: %d ordinary requests, %d not answered 200 within 2 s, slowest %s s; at most %s slow connections open  (load %s)\n' \
  "$slow_count" "$probes" "$bad" "$worst" "${connected:-?}" "$(load)"
[ "$probes" -gt 0 ] && [ "$bad" = 0 ] || miss "ordinary requests failed during slowhttptest"

echo
echo "wrk reports: $work/wrk.txt is removed at exit; set LOAD_KEEP=1 to keep a copy in /tmp"
[ -z "${LOAD_KEEP:-}" ] || cp "$work/wrk.txt" "/tmp/tarvento-load-wrk.$$.txt"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$failed"
