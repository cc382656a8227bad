#!/usr/bin/env bash
# Builds quib, creates a demo news database and home directory under
# demo-run/ (never your real $HOME), and starts quib on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
demo=${DEMO_DIR:-$PWD/demo-run}
scripts/make-demo.sh build "$demo"
export QUIB="$demo/news" HOME="$demo/home" QUIBRC="$demo/home/quib/config"
unset EDITOR
exec build/reader/app/quib "$@"
