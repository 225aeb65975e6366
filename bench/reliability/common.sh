# Shared by the reliability scripts (sourced, not run): a work folder removed at exit, the real
# tarvento-server started on a private config.ini, free ports, and samples of a process.
# Expects $build (a Release build with -DTARVENTO_BENCH=ON) and $root (the source tree).

server_bin=$build/app/tarvento-server
db_tool=$build/bench/reliability/tarvento_reliability_db
for program in "$server_bin" "$db_tool"; do
  [ -x "$program" ] || { echo "no $program: build it (Release, TARVENTO_BENCH=ON) first" >&2; exit 2; }
done

work=$(mktemp -d /tmp/tarvento-reliability.XXXXXX)
chmod 755 "$work"
cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  for hook in "${cleanup_hooks[@]}"; do $hook; done
  rm -rf "$work"
}
cleanup_hooks=()
trap cleanup EXIT
trap "exit 143" TERM INT

password=Rel$RANDOM$RANDOM
auth="Authorization: Basic $(printf 'custo:%s' "$password" | base64 -w0)"
load() { cut -d' ' -f1-3 /proc/loadavg; }
stamp() { date +%H:%M:%S; }

source "$root/bench/ports.sh"

# start_server FOLDER [EXTRA_INI_LINES]: starts tarvento-server in FOLDER (its config.ini names
# FOLDER/data as the database folder) on a free port; sets server_pid and base_url.
start_server() {
  local folder=$1 extra=${2:-}
  local port
  port=$(free_port)
  mkdir -p "$folder/data"
  cat >"$folder/config.ini" <<INI
[CONEXAO]
PortaLocal=$port
[SERVIDOR]
PastaBancos=data
SenhaHttp=$password
EnderecoEscuta=127.0.0.1
MaxRequisicoes=1000
$extra
INI
  (cd "$folder" && exec "$server_bin" >>"$folder/out.txt" 2>&1) &
  server_pid=$!
  cleanup_pids+=("$server_pid")
  wait_port "$port" || { cat "$folder/out.txt" >&2; return 1; }
  base_url="http://127.0.0.1:$port"
}

# Resident memory in KiB and open descriptors of a process.
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
fd_count() { ls "/proc/$1/fd" | wc -l; }

# status URL [CURL ARGS]: prints the HTTP status of one request (000 when none came).
status() {
  local url=$1
  shift
  curl -s -o /dev/null -w '%{http_code}' --max-time 30 -H "$auth" "$@" "$url" || true
}

# The cost events of a full calculation, in order, from the database tool.
cost_steps() { "$db_tool" steps; }

# run_calculation BASE_URL WELCOME: runs every cost event in order; fails on the first answer
# that is not 200 with "result": true.
run_calculation() {
  local base=$1 welcome=$2 step body
  for step in $(cost_steps); do
    body=$(curl -sS --max-time 600 -H "$auth" \
      "$base/ServerEventsCusto/$step?dwwelcomemessage=$welcome&diasuteis=21") || return 1
    case "$body" in
      *'"result": true'*) ;;
      *) echo "$step answered: ${body:0:300}" >&2; return 1 ;;
    esac
  done
}
