#!/usr/bin/env bash
# Installs every Debian package the server, its tests and its benchmarks need.
# Safe to run again: it only calls apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang-14 libclang-rt-14-dev clang-format
  libboost-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
  wrk nginx curl slowhttptest
  qt6-base-dev libxcb1-dev xvfb fonts-dejavu-core
  python3-jsonschema openapi-specification
  chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # The Firebird server package tries to start its service; without systemd that is refused
  # harmlessly, and our own script starts it when the tests need it.
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
