#!/usr/bin/env bash
# Reads news in quib for real, in an 80x25 tmux terminal, over a database
# made by quib-import: the newsgroup list with its counts, a thread read to
# its end with Space, Esc back out, and what is written at exit (newsrc and
# its backup, readart for the cross-posted reply); then a second start that
# keeps the counts and knows the cross-posted reply is read in its other
# group too.
# Usage: reading_test.sh <quib binary> <quib-import binary>
set -u
quib=$1
import=$2
harness_name=news
. "$(dirname "$0")/../lib/tmux_harness.sh"

. "$(dirname "$0")/news_fixture.sh" $'hide Path Message-ID\n'

# start NAME [OPTIONS]: quib in a fresh session; its exit status goes to
# NAME.status.
start() {
  rm -f "$d/$1.status"
  tm new-session -d -s "$1" -x 80 -y 25 \
    "env TERM=tmux-256color QUIB='$d/news' HOME='$d/home' '$quib' ${2:-}; echo \$? > '$d/$1.status'; sleep 600"
}

# --- the first start: read the thread with Space, leave with Esc ----------------
start first
expect first " Newsgroup " "the newsgroup list is shown"
expect_row first comp.test 3 "comp.test has 3 unread articles"
expect_row first misc.test 2 "misc.test has 2 unread articles"

tm send-keys -t first Space
expect first "└ comp.test ─" "Space enters the group: its name under the article list"
expect first "Where is the manual?" "the first thread is listed"
if screen_has first "Other business"; then pass "the second thread is listed"; else fail "the second thread is listed"; fi

tm send-keys -t first Space
expect first "I cannot find it." "Space opens the first article"
expect first "--End of article--(1 more in thread, 2 unread)" "its end: one more in the thread, two unread"
if screen_has first "not-for-you"; then fail "hidden Path header" "$(tm capture-pane -p -t first)"; else pass "hidden Path header"; fi

tm send-keys -t first Space
expect first "On the shelf." "Space at the end shows the reply"
expect first "--End of article--(1 unread)" "the thread read to its end"

tm send-keys -t first Escape
expect first " Subject " "Esc goes back to the article list"
tm send-keys -t first Escape
expect_row first comp.test 1 "back in the newsgroup list comp.test has 1 unread article"
tm send-keys -t first Escape
if wait_for ended first; then
  if [ "$(cat "$d/first.status")" = 0 ]; then pass "Esc ends quib with status 0"; else fail "Esc ends quib with status 0" "status $(cat "$d/first.status")"; fi
else
  fail "Esc ends quib" "$(tm capture-pane -p -t first)"
fi

if [ "$(cat "$d/home/quib/newsrc")" = "comp.test: 1-2
misc.test:" ]; then pass "newsrc written with the thread read"; else fail "newsrc written with the thread read" "$(cat "$d/home/quib/newsrc")"; fi
if grep -qaF "r@example.org" "$d/home/quib/readart.pag"; then
  pass "readart holds the cross-posted reply"
else
  fail "readart holds the cross-posted reply"
fi
if grep -qaF "q@example.org" "$d/home/quib/readart.pag"; then
  fail "readart holds only cross-posted articles"
else
  pass "readart holds only cross-posted articles"
fi

# --- the second start: counts kept; the reply is read in misc.test too ----------
start second
expect_reply_read_everywhere second "comp.test still has 1 unread article" \
  "the reply read in comp.test is not listed in misc.test"
tm send-keys -t second Escape
wait_for ended second || fail "second run ends"
if [ "$(cat "$d/home/quib/newsrc")" = "comp.test: 1-2
misc.test: 1" ]; then pass "the cross-posted reply is saved read in misc.test"; else fail "the cross-posted reply is saved read in misc.test" "$(cat "$d/home/quib/newsrc")"; fi
if [ "$(cat "$d/home/quib/newsrc.old" 2>/dev/null)" = "comp.test: 1-2
misc.test:" ]; then pass "newsrc.old holds the newsrc of the first run"; else fail "newsrc.old holds the newsrc of the first run" "$(cat "$d/home/quib/newsrc.old" 2>/dev/null)"; fi

# --- -c with a character typed in the UTF-8 terminal: that character ---------
start third "-c '║'"
expect third " Newsgroup " "quib -c starts"
tm send-keys -t third Enter
expect third "Where is the manual?" "Enter lists the group"
expect third "║Ann Example       ║" "the separator is the character given, not its first byte"
tm send-keys -t third Escape
expect third " Newsgroup " "Esc back to the newsgroup list"
tm send-keys -t third Escape
wait_for ended third || fail "third run ends"

echo "$cases cases, $failures failed"
[ "$failures" -eq 0 ]
