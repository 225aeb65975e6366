#!/usr/bin/env bash
# Runs the server on the embedded Firebird engine, from nothing:
#   1. installs the Debian packages that are missing (scripts/install-deps.sh);
#   2. builds tarvento-server and tarvento-db (Release) in build/ (TARVENTO_BUILD to change it);
#   3. creates, when absent, the master and template databases and the demo customer database
#      DEMO under data/;
#   4. writes config.ini with a generated HTTP password when there is no config.ini;
#   5. runs tarvento-server from the repository's root, where config.ini and data/ are, with the
#      arguments given (--gui for the window).
# Stop the server with Ctrl+C (or close its window).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

build=${TARVENTO_BUILD:-$root/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVENTO_SANITIZE=OFF \
  -DTARVENTO_TESTS=OFF >/dev/null
cmake --build "$build" --target tarvento-server tarvento-db -j"${TARVENTO_JOBS:-2}"

mkdir -p data
if [ ! -f data/HALVORO.FDB ]; then "$build/tools/tarvento-db" init data; fi
if [ ! -f data/DEMO.FDB ]; then "$build/tools/tarvento-db" demo data DEMO; fi

if [ ! -f config.ini ]; then
  # Twelve letters and digits; tr ends on a broken pipe once head has enough.
  password=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 12 || true)
  umask 077
  cat >config.ini <<INI
[CONEXAO]
PortaLocal=8081
Caminho=$root/data/DEMO.FDB
Porta=
Servidor=
LoginBanco=SYSDBA
SenhaBanco=
Completo=

[SERVIDOR]
PastaBancos=data
UsuarioHttp=custo
SenhaHttp=$password
FirebirdServidor=
FirebirdPorta=3050
FirebirdUsuario=SYSDBA
FirebirdSenha=
EnderecoEscuta=0.0.0.0
MaxRequisicoes=100
INI
  echo "config.ini written: HTTP user custo, password $password"
  echo "  try: curl -u custo:$password http://127.0.0.1:8081/ServerEventsCusto/DateTime"
else
  echo "Using the existing config.ini (HTTP credentials: UsuarioHttp/SenhaHttp of [SERVIDOR])"
fi

exec "$build/app/tarvento-server" "$@"
