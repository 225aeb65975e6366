#!/usr/bin/env bash
# Load check: wrk against DateTime on tarvento-server, and, in the same run and under the same
# conditions, against nginx serving a small static file; prints both rates and their ratio.
#
#   bench/server/load_check.sh [BUILD_DIR]     (default: build; run as root, nginx needs it)
#
# Both servers listen on loopback ports of their own, with private configuration and working
# folders under a temporary directory that is removed at the end. wrk: 64 keep-alive
# connections, 2 threads, 10 s each. Any non-2xx answer or socket error makes the check fail.
set -euo pipefail
build_arg=${1:-}
[ -z "$build_arg" ] || build_arg=$(cd "$build_arg" && pwd)  # as given from the caller's folder
cd "$(dirname "$0")/../.."
root=$PWD
build=${build_arg:-$root/build}
server=$build/app/tarvento-server
[ -x "$server" ] || { echo "no $server: build tarvento-server (Release) first" >&2; exit 2; }
command -v wrk >/dev/null && command -v nginx >/dev/null || bash scripts/install-deps.sh

connections=${LOAD_CONNECTIONS:-64}
duration=${LOAD_DURATION:-10s}
tarvento_port=${LOAD_TARVENTO_PORT:-18481}
nginx_port=${LOAD_NGINX_PORT:-18482}
password=Carga$RANDOM$RANDOM

work=$(mktemp -d /tmp/tarvento-load.XXXXXX)
server_pid=
nginx_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wait_port() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# tarvento-server with its own config.ini.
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
wait_port "$tarvento_port" || { cat "$work/tarvento/out.txt" >&2; exit 1; }

# nginx in the foreground of a background job, with a private configuration.
mkdir -p "$work/nginx/html"
printf '{"result": "12/12/2026 13:35:25"}' >"$work/nginx/html/datetime.json"
chmod -R a+rX "$work"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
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
nginx_pid=$!
wait_port "$nginx_port"

auth="Authorization: Basic $(printf 'custo:%s' "$password" | base64)"
curl -fsS -H "$auth" "http://127.0.0.1:$tarvento_port/ServerEventsCusto/DateTime" >/dev/null
curl -fsS "http://127.0.0.1:$nginx_port/datetime.json" >/dev/null

run() {  # name url [header]
  local out
  if [ $# -ge 3 ]; then
    out=$(wrk -t2 -c"$connections" -d"$duration" -H "$3" "$2")
  else
    out=$(wrk -t2 -c"$connections" -d"$duration" "$2")
  fi
  echo "== $1" >&2
  echo "$out" >&2
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "$1: errors during the load check" >&2
    exit 1
  fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

tarvento_rate=$(run "tarvento-server DateTime" \
  "http://127.0.0.1:$tarvento_port/ServerEventsCusto/DateTime" "$auth")
nginx_rate=$(run "nginx static file" "http://127.0.0.1:$nginx_port/datetime.json")

echo
printf 'tarvento-server DateTime : %12.0f req/s\n' "$tarvento_rate"
printf 'nginx static file        : %12.0f req/s\n' "$nginx_rate"
awk -v t="$tarvento_rate" -v n="$nginx_rate" 'BEGIN { printf "ratio tarvento/nginx     : %12.2f\n", t / n }'
