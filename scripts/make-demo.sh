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
Organization = Demo Site
# Headers most readers never want to see.
hide Path Xref X- Received Message-ID References NNTP-Posting
color list-select yellow blue
color header-Subject white black
color header-From lightcyan black
CFG
cat > "$demo/home/quib/signature" <<SIG
-- 
Demo User <demo@demo.example>
SIG
cat > "$demo/home/quib/config" <<CFG
# The demo user's settings.
editor = ${VISUAL:-vi} %f
user = demo
name = Demo User
reply = $demo/home/reply
signature = $demo/home/quib/signature
CFG
