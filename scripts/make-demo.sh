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
# The demo articles are written in ISO-8859-1.
charset = ISO-8859-1
CFG

# --- News and mail: the sample packet of data/demo imported with quib-import.
# The active file is written first so that the moderated group carries its
# address and the cross-post finds both groups; old mail keeps its status
# letters, the packet's mail arrives as new.
cat > "$demo/news/active" <<ACT
comp.lang.c comp.lang.c 30 60
comp.std.c comp.std.c 30 60
rec.food.cooking rec.food.cooking 30 60
demo.announce demo.announce 30 60 announce-submit@demo.example
ACT
sample=$(cd "$(dirname "$0")/../data/demo" && pwd)
QUIB="$demo/news" HOME="$demo/home" "$build/reader/import/quib-import" --quiet --keep-status "$sample/inbox-old.mbox"
QUIB="$demo/news" HOME="$demo/home" "$build/reader/import/quib-import" --quiet "$sample"
