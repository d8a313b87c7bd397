#!/usr/bin/env bash
# Installs what building and running need, builds Brelinka (without the
# tests) and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DBRELINKA_TESTS=OFF -DBRELINKA_BENCHMARKS=OFF
exec "${BUILD_DIR:-$root/build}/brelinka"
