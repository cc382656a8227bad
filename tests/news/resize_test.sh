#!/usr/bin/env bash
# Resizes quib's terminal over and over, down to 1x1 and up to 250x80, in
# each news screen and with boxes open over them: back at its start size
# the terminal shows exactly what it showed before, keys still work, and
# Esc ends quib with what was read saved.
# Usage: resize_test.sh <quib binary> <quib-import binary>
set -u
quib=$1
import=$2
harness_name=news_resize
. "$(dirname "$0")/../lib/tmux_harness.sh"

. "$(dirname "$0")/news_fixture.sh" ''

start() {
  rm -f "$d/$1.status"
  tm new-session -d -s "$1" -x 80 -y 25 \
    "env TERM=tmux-256color QUIB='$d/news' HOME='$d/home' '$quib'; echo \$? > '$d/$1.status'; sleep 600"
}

# storm NAME WHAT: quick resizes through tiny and large sizes, then back to
# 80x25; the picture must come back as it was.
storm() {
  local before after i s
  before=$(tm capture-pane -p -t "$1")
  for i in 1 2 3; do
    for s in 1x1 10x3 250x80 20x5 3x1 120x40 37x9 80x24 81x25; do
      tm resize-window -t "$1" -x "${s%x*}" -y "${s#*x}"
    done
  done
  tm resize-window -t "$1" -x 80 -y 25
  same() { [ "$(tm capture-pane -p -t "$1")" = "$before" ]; }
  if wait_for same "$1"; then
    pass "$2: redrawn whole after the resizes"
  else
    fail "$2: redrawn whole after the resizes" "before:" "$before" "after:" "$(tm capture-pane -p -t "$1")"
  fi
}

# gone NAME TEXT WHY: waits until the text has left the screen (so that an
# Esc is not taken together with the next key as an Alt key).
gone() {
  not_shown() { ! screen_has "$1" "$2"; }
  if wait_for not_shown "$1" "$2"; then pass "$3"; else fail "$3" "$(tm capture-pane -p -t "$1")"; fi
}

start s
expect s " Newsgroup " "the newsgroup list is shown"
storm s "newsgroup list"
tm send-keys -t s /
expect s "Search" "the search field opens"
storm s "search field"
tm send-keys -t s Escape
gone s "Search" "Esc closes the search field"
tm send-keys -t s Space
expect s " Subject " "Space lists the group"
tm send-keys -t s Space
expect s "I cannot find it." "Space opens the first article"
tm send-keys -t s x v
expect s "V pnaabg svaq vg." "x rotates the text"
expect s "Path: fbzrjurer!abg-sbe-lbh" "v shows every header"
storm s "article view in rot13 with headers"
tm send-keys -t s C
expect s "Mark all articles as read?" "the catch-up question"
storm s "catch-up question"
tm send-keys -t s Escape
gone s "Mark all articles as read?" "Esc answers the question"
tm send-keys -t s F1
expect s "quib: key reference" "the help viewer"
storm s "help viewer"
tm send-keys -t s Escape
expect s "V pnaabg svaq vg." "Esc closes the help viewer"
tm send-keys -t s x v Space
expect s "On the shelf." "Space goes on to the reply after the resizes"
tm send-keys -t s Escape
expect s " Subject " "Esc back to the article list"
storm s "article list"
tm send-keys -t s Escape
expect s " Newsgroup " "Esc back to the newsgroup list"
tm send-keys -t s Escape
if wait_for ended s; then
  if [ "$(cat "$d/s.status")" = 0 ]; then pass "Esc ends quib with status 0"; else fail "Esc ends quib with status 0" "status $(cat "$d/s.status")"; fi
else
  fail "Esc ends quib" "$(tm capture-pane -p -t s)"
fi
if [ "$(cat "$d/home/quib/newsrc")" = "comp.test: 1-2
misc.test:" ]; then pass "newsrc written with what was read"; else fail "newsrc written with what was read" "$(cat "$d/home/quib/newsrc")"; fi

echo "$cases cases, $failures failed"
[ "$failures" -eq 0 ]
