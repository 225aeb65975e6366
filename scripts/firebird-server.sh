#!/usr/bin/env bash
# Starts (or stops) a Firebird server on 127.0.0.1:3050 without systemd.
#   scripts/firebird-server.sh start   # idempotent; waits until the port answers
#   scripts/firebird-server.sh stop
#   scripts/firebird-server.sh password   # prints the SYSDBA password chosen at install
set -euo pipefail

password_file=/etc/firebird/3.0/SYSDBA.password

password() {
  # The package writes ISC_PASSWORD="..." at install time.
  sed -n 's/^ISC_PASSWORD="\?\([^"]*\)"\?$/\1/p' "$password_file" | tail -n 1
}

port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

case "${1:-start}" in
  start)
    if port_open; then exit 0; fi
    mkdir -p /run/firebird3.0
    chown firebird:firebird /run/firebird3.0
    su -s /bin/sh firebird -c "/usr/sbin/fbguard -daemon -forever"
    for _ in $(seq 1 100); do
      if port_open; then exit 0; fi
      sleep 0.1
    done
    echo "Firebird server did not start listening on 127.0.0.1:3050" >&2
    exit 1
    ;;
  stop)
    pkill -x fbguard || true
    pkill -x firebird || true
    ;;
  password)
    password
    ;;
  *)
    echo "usage: $0 start|stop|password" >&2
    exit 2
    ;;
esac
