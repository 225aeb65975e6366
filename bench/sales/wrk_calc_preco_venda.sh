#!/usr/bin/env bash
# Load check of mobile/calcPrecoVenda: wrk with 64 connections for 10 seconds against the HTTP
# service on an embedded customer database (load_server.cpp). Fails when any request failed
# (socket errors, time-outs or answers other than 2xx). wrk gives up on a request after the
# service's own read time-out, 10 s, instead of its default 2 s, so that a slow answer is
# counted in the latency figures rather than dropped from them. Run it on a release build:
#   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVENTO_BENCH=ON
#   cmake --build build-rel --target tarvento_sales_load_server
#   bench/sales/wrk_calc_preco_venda.sh build-rel [connections] [seconds] [threads] [attachments]
# (attachments: the pool's cap per database, ConexoesPorBanco; the default when absent)
set -euo pipefail

build=${1:?usage: $0 <build dir> [connections] [seconds] [threads] [attachments]}
connections=${2:-64}
seconds=${3:-10}
threads=${4:-2}
attachments=${5:-}
server="$build/bench/sales/tarvento_sales_load_server"
password="carga-$$-$RANDOM"

work=$(mktemp -d)
"$server" "$password" embedded pool $attachments >"$work/server.out" 2>"$work/server.err" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 1 300); do
  grep -q '^PORT ' "$work/server.out" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/server.err" >&2; exit 1; }
  sleep 0.1
done
read -r _ port _ empresa <"$work/server.out"

# Regional decimals, as the sales app sends them ("%2C" is ",").
url="http://127.0.0.1:$port/mobile/calcPrecoVenda?pVlrCustoItem=1234%2C56&pPerComissao=4%2C5"
url+="&pCodEmpresa=$empresa&pPerICMS=12&pPerNFE=60&pPerFinanceiro=1%2C99&pDiasPrazo=56"
url+="&pPerFrete=3%2C5&pPerLucro=18&dwwelcomemessage=LOJA"
auth="Authorization: Basic $(printf 'custo:%s' "$password" | base64 -w0)"

echo "One reply:"
curl -sS --fail -H "$auth" "$url"
echo
echo

wrk -t"$threads" -c"$connections" -d"${seconds}s" --timeout 10s --latency -H "$auth" "$url" | tee "$work/wrk.txt"

if grep -qE 'Non-2xx|Socket errors' "$work/wrk.txt"; then
  echo "FAILED: some requests did not succeed" >&2
  exit 1
fi
echo "OK: no errors"
