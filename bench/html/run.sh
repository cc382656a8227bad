#!/usr/bin/env bash
# Builds the link-extraction benchmark with release flags and runs it.
# Usage: bench/html/run.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! pkg-config --exists libxml-2.0 gumbo; then
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libxml2-dev libgumbo-dev >/dev/null
  else
    echo "bench: please install libxml2-dev and libgumbo-dev" >&2
    exit 1
  fi
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target bench_html -j2
build-bench/bench/html/bench_html "${1:-5}"
