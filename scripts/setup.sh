#!/usr/bin/env bash
# Installs missing Debian packages (as root), configures and builds.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
# With -DQUIB_FUZZ=ON (as fuzz/run calls it) clang and its libFuzzer runtime
# are needed too, and only the fuzz targets are built, two jobs at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}; shift || true

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libncurses-dev libssl-dev tmux zip unzip nginx)
fuzz=0
for arg in "$@"; do [ "$arg" = -DQUIB_FUZZ=ON ] && fuzz=1; done
[ "$fuzz" = 1 ] && packages+=(clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: please install these Debian packages first:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

cmake -S . -B "$build" -G Ninja "$@" >/dev/null
if [ "$fuzz" = 1 ]; then
  cmake --build "$build" --target fuzz_targets -j2
else
  cmake --build "$build"
fi
