#!/usr/bin/env bash
# Builds the Debian package of the server (Release build in build-package/) and prints its path.
#   scripts/build-package.sh && apt install ./build-package/tarvento_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVENTO_TESTS=OFF \
  -DTARVENTO_BENCH=OFF >/dev/null
cmake --build build-package -j"$(nproc)" --target tarvento-server tarvento-db
(cd build-package && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/tarvento_*.deb
