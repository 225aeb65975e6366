#!/usr/bin/env bash
# A Firebird server stopped and started again under load, with tarvento-server reaching its
# customer database over TCP (the attachment pool on). The Firebird server is a private
# instance of this script (its own port, configuration, security database copy and lock
# folder; run as root), so the shared one on 3050 is never touched.
#
# Phases of DOWN_AT / DOWN_FOR seconds (10 / 10): requests before the stop must succeed; while
# it is down they must fail with a 500 that says why; from 5 s after the restart on they must
# succeed again without any restart of tarvento-server. The stop is a SIGTERM, and a SIGKILL
# when the server has not ended 3 s later. wrk keeps 16 connections busy the whole time beside a
# probe that asks once every 0.2 s and records each answer.
#
#   bench/reliability/firebird_restart.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cd "$(dirname "$0")/../.."
root=$PWD
source bench/reliability/common.sh
down_at=${DOWN_AT:-10}
down_for=${DOWN_FOR:-10}
after=${AFTER:-15}

fb_password=$(bash scripts/firebird-server.sh password)
[ -n "$fb_password" ] || { echo "no SYSDBA password (is firebird3.0-server installed?)" >&2; exit 2; }
fb_root=$work/firebird
fb_port=$(free_port)
# The private instance sees its own configuration (the port) and its own copy of the security
# database through bind mounts in a mount namespace of its own; everything else, the character
# sets included, is the installed server's.
mkdir -p "$fb_root/lock" "$fb_root/system" "$work/srv/data"
cp /var/lib/firebird/3.0/system/security3.fdb "$fb_root/system/"
cp /etc/firebird/3.0/firebird.conf "$fb_root/firebird.conf"
printf '\nRemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\n' "$fb_port" >>"$fb_root/firebird.conf"
chmod -R a+rwX "$fb_root" "$work/srv"

fb_pid=
start_firebird() {
  FIREBIRD_LOCK=$fb_root/lock unshare -m sh -c "mount --bind '$fb_root/firebird.conf' \
    /etc/firebird/3.0/firebird.conf && mount --bind '$fb_root/system' /var/lib/firebird/3.0/system \
    && exec /usr/sbin/firebird" >>"$fb_root/out.txt" 2>&1 &
  fb_pid=$!
  wait_port "$fb_port"
}
# Asks the server to stop; one that still runs after 3 s (it waits for its attachments) is
# killed. Sets stopped_by.
stop_firebird() {
  [ -n "$fb_pid" ] || return 0
  stopped_by=TERM
  kill -TERM "$fb_pid" 2>/dev/null || true
  for _ in $(seq 1 30); do kill -0 "$fb_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$fb_pid" 2>/dev/null && stopped_by="KILL after 3 s"
  wait "$fb_pid" 2>/dev/null || true
  fb_pid=
}
cleanup_hooks+=(stop_firebird)
start_firebird

export TARVENTO_TEST_FB_PASSWORD=$fb_password
"$db_tool" create "127.0.0.1/$fb_port:$work/srv/data/LOJA.FDB" small >/dev/null
start_server "$work/srv" "FirebirdServidor=127.0.0.1
FirebirdPorta=$fb_port
FirebirdSenha=$fb_password
PoolConexoes=1"
query="$base_url/mobile/request?dwwelcomemessage=LOJA&pSql=select+first+5+*+from+MATPRIMA"
[ "$(status "$query")" = 200 ] || { curl -s -H "$auth" "$query" >&2; exit 1; }

total=$((down_at + down_for + after))
wrk -t2 -c16 -d"${total}s" --timeout 10s -H "$auth" "$query" >"$work/wrk.txt" 2>&1 &
wrk_pid=$!
begin=$(date +%s.%N)
since() { awk -v b="$begin" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - b }'; }
(
  while true; do
    now=$(date +%s.%N)
    t=$(awk -v b="$begin" -v n="$now" 'BEGIN { printf "%.1f", n - b }')
    awk -v t="$t" -v T="$total" 'BEGIN { exit !(t < T) }' || break
    out=$(curl -s --max-time 15 -w '\n%{http_code}' -H "$auth" "$query" || true)
    code=${out##*$'\n'}
    body=${out%$'\n'*}
    printf '%s %s %s\n' "$t" "$code" "$(head -c 160 <<<"$body" | tr '\n' ' ')"
    sleep 0.2
  done
) >"$work/probe.txt" &
probe_pid=$!
sleep "$down_at"
stop_firebird
down_from=$(since)  # the moment it no longer listens: stopping takes a while with attachments
echo "Firebird server stopped ($stopped_by) at ${down_from}s (load $(load))"
sleep "$down_for"
up_from=$(since)
start_firebird
down_to=$(since)
echo "Firebird server listening again at ${down_to}s (load $(load))"
wait "$probe_pid"
wait "$wrk_pid" || true

failed=0
phase() {  # FROM TO: the probe's answers between those seconds, counted by status
  awk -v a="$1" -v b="$2" '$1 >= a && $1 < b { n[$2]++ } END { for (k in n) printf "%s x%d  ", k, n[k] }' "$work/probe.txt"
}
echo "before the stop:   $(phase 0 "$down_at")"
echo "while down:        $(phase "$down_from" "$up_from")"
echo "after the restart: $(phase "$down_to" "$total")"
echo "first answers while down:"
awk -v a="$down_from" '$1 >= a && $2 != 200' "$work/probe.txt" | head -3
recovered=$(awk -v a="$down_to" '$1 >= a && $2 == 200 { print $1; exit }' "$work/probe.txt")
echo "first success after the restart at ${recovered:-never}s," \
  "$(awk -v a="$down_to" -v r="${recovered:-0}" 'BEGIN { printf "%.1f", r - a }')s after it listened"
awk -v a="$down_at" '$1 < a && $2 != 200 { bad = 1 } END { exit bad }' "$work/probe.txt" ||
  { echo "MISSED: failures before the stop"; failed=1; }
awk -v a="$down_from" -v b="$up_from" '$1 >= a + 0.5 && $1 < b && $2 != 500 { bad = 1 } END { exit bad }' "$work/probe.txt" ||
  { echo "MISSED: answers other than 500 while the Firebird server was down"; failed=1; }
awk -v a="$down_from" -v b="$up_from" '$1 >= a && $1 < b && $2 == 500 && NF < 3 { bad = 1 } END { exit bad }' "$work/probe.txt" ||
  { echo "MISSED: a 500 without a message"; failed=1; }
awk -v b="$down_to" '$1 >= b + 5 && $2 != 200 { bad = 1 } END { exit bad }' "$work/probe.txt" ||
  { echo "MISSED: failures later than 5 s after the restart"; failed=1; }
kill -0 "$server_pid" || { echo "MISSED: tarvento-server ended"; failed=1; }
echo "wrk over the whole run:"
grep -E 'requests in|Non-2xx|Socket errors|Requests/sec' "$work/wrk.txt"
exit "$failed"
