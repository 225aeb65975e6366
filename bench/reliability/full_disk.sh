#!/usr/bin/env bash
# A customer database whose folder fills up: its file lives on a small tmpfs (mounted by this
# script, as root), another customer database on the ordinary disk. Change batches are posted
# to the first until its disk is full; each answer must be a success or a clear error (a status
# and a message that says why), never a crash or a hang, while the second database keeps
# answering reads and writes. Afterwards the full database still answers reads.
#
#   bench/reliability/full_disk.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
cd "$(dirname "$0")/../.."
root=$PWD
source bench/reliability/common.sh

mkdir -p "$work/srv/data" "$work/small"
"$db_tool" create "$work/srv/data/AMPLO.FDB" small >/dev/null
"$db_tool" create "$work/full.fdb" small >/dev/null
size_kib=$(($(stat -c %s "$work/full.fdb") / 1024))
# Room for the file and a little more: a few hundred rows fill it.
mount -t tmpfs -o size=$((size_kib + 768))k tarvento-full "$work/small"
unmount_small() { umount "$work/small" 2>/dev/null || umount -l "$work/small" 2>/dev/null || true; }
cleanup_hooks+=(unmount_small)
mv "$work/full.fdb" "$work/small/CHEIO.FDB"
ln -s "$work/small/CHEIO.FDB" "$work/srv/data/CHEIO.FDB"
echo "CHEIO.FDB: ${size_kib} KiB on a tmpfs of $((size_kib + 768)) KiB"

start_server "$work/srv"
batch() {  # ROWS: a change batch inserting that many customers with long names
  python3 - "$1" <<'PY'
import json, sys
rows = [{"action": "insert", "values": {"NOME_CLIENTE": ("Cliente %06d " % i) + "x" * 80}}
        for i in range(int(sys.argv[1]))]
print(json.dumps({"batches": [{"table": "CLIENTE", "keys": ["ID_CLIENTE"],
                               "sequence": "ID_CLIENTE", "rows": rows}]}))
PY
}
batch 200 >"$work/batch.json"
post() {  # WELCOME: prints "<status> <first line of the answer>"
  local out
  out=$(curl -s --max-time 60 -w '\n%{http_code}' -H "$auth" -H "dwwelcomemessage: $1" \
    -H 'Content-Type: application/json' --data-binary @"$work/batch.json" "$base_url/changes/apply" ||
    printf '\n000')
  printf '%s %s\n' "${out##*$'\n'}" "$(tr '\n' ' ' <<<"${out%$'\n'*}" | head -c 300)"
}
read_rows() {  # WELCOME
  status "$base_url/mobile/request?dwwelcomemessage=$1&pSql=select+count(*)+as+N+from+CLIENTE"
}

failed=0
full_seen=0
for i in $(seq 1 200); do
  answer=$(post CHEIO)
  code=${answer%% *}
  other=$(post AMPLO)
  other_read=$(read_rows AMPLO)
  if [ "${other%% *}" != 200 ] || [ "$other_read" != 200 ]; then
    echo "MISSED: the other database answered ${other%% *} / $other_read while CHEIO filled up"
    failed=1
  fi
  case "$code" in
    200) ;;
    000) echo "MISSED: no answer from the server for CHEIO"; failed=1; break ;;
    *)
      echo "batch $i on CHEIO: $answer"
      [ "${#answer}" -gt 5 ] || { echo "MISSED: an error without a message"; failed=1; }
      full_seen=$((full_seen + 1))
      [ "$full_seen" -ge 3 ] && break
      ;;
  esac
done
echo "tmpfs: $(df -k "$work/small" | awk 'NR == 2 { print $3 " KiB used, " $4 " KiB free" }')"
[ "$full_seen" -gt 0 ] || { echo "MISSED: the disk never filled up"; failed=1; }
echo "CHEIO still answers reads: $(read_rows CHEIO); AMPLO: $(read_rows AMPLO) (load $(load))"
[ "$(read_rows CHEIO)" = 200 ] || { echo "MISSED: the full database no longer answers reads"; failed=1; }
kill -0 "$server_pid" || { echo "MISSED: tarvento-server ended"; failed=1; }
kill -TERM "$server_pid"; wait "$server_pid" || true
echo "gfix on the full database after the stop: $(gfix -v -full -user SYSDBA "$work/small/CHEIO.FDB" 2>&1 | head -5 || true)"
exit "$failed"
