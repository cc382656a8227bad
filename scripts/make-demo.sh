#!/usr/bin/env bash
# Creates the demo news database and home directory.
# Usage: scripts/make-demo.sh <build-dir> <demo-dir>
set -euo pipefail
build=$1
demo=$2
rm -rf "$demo"
mkdir -p "$demo/news" "$demo/home/quib"
cat > "$demo/news/config" <<CFG
# Shared settings of the demo news database.
host = demo.example
CFG
cat > "$demo/home/quib/config" <<CFG
# The demo user's settings.
editor = ${VISUAL:-vi} %f
user = demo
name = Demo User
reply = $demo/home/reply
CFG
