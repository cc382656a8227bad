#!/usr/bin/env bash
# quib ended by a signal while an article is open, in an 80x25 tmux terminal
# over a database made by quib-import: after `kill -HUP` the newsrc marks
# what was read, readart is whole (the next start opens it as it is and
# knows the cross-posted reply is read), the terminal is back in the modes
# it had, and quib ends by the signal (status 129).  Then the window is
# closed under a running quib: the newsrc is saved all the same.  Last,
# Ctrl+Z under an interactive shell stops quib, and after fg its screen is
# back and works; the same after a SIGSTOP, which quib cannot see coming.
# Usage: signal_test.sh <quib binary> <quib-import binary>
set -u
quib=$1
import=$2
harness_name=signal
. "$(dirname "$0")/../lib/tmux_harness.sh"

. "$(dirname "$0")/news_fixture.sh"

# start NAME: quib in a fresh session under a shell, which keeps the
# terminal's modes before and after it (stty -g), its exit status and its
# standard error in NAME.*; quib itself writes NAME.pid (the shell in
# between execs it), so a signal reaches quib alone.
start() {
  local base="$d/$1"
  rm -f "$base".*
  {
    printf 'export TERM=tmux-256color QUIB=%q HOME=%q\n' "$d/news" "$d/home"
    printf 'base=%q quib=%q\n' "$base" "$quib"
    cat <<'SCRIPT'
stty -g > "$base.before"
sh -c 'echo $$ > "$0.pid"; exec "$1" 2> "$0.err"' "$base" "$quib"
echo $? > "$base.status"
stty -g > "$base.after"
sleep 600
SCRIPT
  } > "$base.sh"
  tm new-session -d -s "$1" -x 80 -y 25 "bash $base.sh"
}
gone() { ! kill -0 "$1" 2>/dev/null; }
expect_file() { # WHY PATH CONTENT
  if [ "$(cat "$2" 2>/dev/null)" = "$3" ]; then pass "$1"; else fail "$1" "$2 holds [$(cat "$2" 2>/dev/null)]"; fi
}

# --- kill -HUP in the article view ------------------------------------------------
start hup
expect hup " Newsgroup " "the newsgroup list is shown"
tm send-keys -t hup Space
expect hup "└ comp.test ─" "Space enters comp.test"
tm send-keys -t hup Space
expect hup "--End of article--(1 more in thread, 2 unread)" "the question is read to its end"
tm send-keys -t hup Space
expect hup "--End of article--(1 unread)" "the cross-posted reply is read to its end"

kill -HUP "$(cat "$d/hup.pid")"
if wait_for ended hup; then
  expect_file "quib ends by the hang-up (status 129)" "$d/hup.status" 129
else
  fail "quib ends after kill -HUP" "$(tm capture-pane -p -t hup)"
fi
expect_file "the newsrc marks both articles read" "$d/home/quib/newsrc" "comp.test: 1-2
misc.test:"
if [ -s "$d/hup.before" ] && cmp -s "$d/hup.before" "$d/hup.after"; then
  pass "the terminal is back in the modes it had"
else
  fail "the terminal is back in the modes it had" "before [$(cat "$d/hup.before")]" "after  [$(cat "$d/hup.after" 2>/dev/null)]"
fi
if [ "$(tm display-message -p -t hup '#{cursor_flag}')" = 1 ]; then
  pass "the cursor is shown again"
else
  fail "the cursor is shown again"
fi
expect_file "nothing on standard error" "$d/hup.err" ""

# --- the next start: readart opens as it is and knows the reply is read --------
start again
expect_reply_read_everywhere again "comp.test has 1 unread article at the next start" \
  "the reply read before the hang-up is not listed in misc.test"
tm send-keys -t again Escape
if wait_for ended again; then
  expect_file "a normal end after the hang-up run ends with status 0" "$d/again.status" 0
else
  fail "the second start ends on Esc" "$(tm capture-pane -p -t again)"
fi
expect_file "no readart notice at the next start" "$d/again.err" ""
if ls "$d/home/quib/"*.bad >/dev/null 2>&1; then
  fail "nothing set aside as damaged" "$(ls "$d/home/quib")"
else
  pass "nothing set aside as damaged"
fi

# --- the window closed while an article is open ------------------------------------
# quib is the pane's own process here (the session leader): closing the
# window hangs up its terminal, as closing a terminal emulator does.
rm -f "$d/closed.pid"
tm new-session -d -s closed -x 80 -y 25 \
  "sh -c 'echo \$\$ > \"\$0\"; exec env TERM=tmux-256color QUIB=\"\$1\" HOME=\"\$2\" \"\$3\"' \
   '$d/closed.pid' '$d/news' '$d/home' '$quib'"
expect_row closed comp.test 1 "comp.test has 1 unread article"
tm send-keys -t closed Space
expect closed "Other business" "Space enters comp.test with the other thread"
tm send-keys -t closed Space
expect closed "--End of article--(0 unread)" "the other thread's article is read to its end"
pid=$(cat "$d/closed.pid")
tm kill-session -t closed
if wait_for gone "$pid"; then
  pass "quib ends when its window is closed"
else
  fail "quib ends when its window is closed"
fi
expect_file "the newsrc written when the window closed marks the article read" "$d/home/quib/newsrc" "comp.test: 1-3
misc.test: 1"
expect_file "newsrc.old holds the newsrc of its start" "$d/home/quib/newsrc.old" "comp.test: 1-2
misc.test: 1"

# --- Ctrl+Z stops quib; fg brings its screen back, and it goes on working -------
# Under an interactive shell, which has job control.
tm new-session -d -s susp -x 80 -y 25 "env -i PATH=\"\$PATH\" LANG=C.UTF-8 TERM=tmux-256color PS1='$ ' bash --norc --noprofile -i"
tm send-keys -t susp "TERM=tmux-256color QUIB='$d/news' HOME='$d/home' '$quib' 2>'$d/susp.err'" Enter
expect susp " Newsgroup " "quib starts under an interactive shell"
tm send-keys -t susp Enter
expect susp "└ comp.test ─" "Enter lists all of comp.test"
tm send-keys -t susp C-z
expect susp "Stopped" "Ctrl+Z stops quib and gives the terminal to the shell"
tm send-keys -t susp clear Enter
wait_for screen_has susp '$ '
tm send-keys -t susp fg Enter
expect susp "└ comp.test ─" "fg shows the article list again"
expect susp "Other business" "the list's lines are drawn again"
tm send-keys -t susp Escape
expect_row susp misc.test 1 "after fg the keys work: Esc goes back to the newsgroup list"
tm send-keys -t susp Tab Space
expect susp "Miscellany" "Space enters misc.test"
tm send-keys -t susp Enter
expect susp "--End of article--(0 unread)" "its article is read to its end"
tm send-keys -t susp Escape
expect susp "└ misc.test ─" "Esc leaves the article"
tm send-keys -t susp Escape
expect susp " Newsgroup " "Esc leaves the group"
tm send-keys -t susp Escape
shell_has_terminal() { [ "$(tm display-message -p -t susp '#{pane_current_command}')" = bash ]; }
wait_for shell_has_terminal
tm send-keys -t susp "echo \$? > '$d/susp.status'" Enter
if wait_for ended susp; then
  expect_file "quib ends normally after being stopped and resumed" "$d/susp.status" 0
else
  fail "quib ends on Esc after fg" "$(tm capture-pane -p -t susp)"
fi
expect_file "the newsrc marks the article read after fg" "$d/home/quib/newsrc" "comp.test: 1-3
misc.test: 1-2"
expect_file "nothing on standard error after the stop" "$d/susp.err" ""

# --- stopped by SIGSTOP, which quib cannot see coming: after fg the whole --------
# screen is drawn again, over whatever the shell wrote meanwhile.
tm send-keys -t susp clear Enter
tm send-keys -t susp "TERM=tmux-256color QUIB='$d/news' HOME='$d/home' '$quib' 2>'$d/stop.err'" Enter
expect susp " Newsgroup " "quib starts again under the shell"
kill -STOP "$(pgrep -t "$(tm display-message -p -t susp '#{pane_tty}' | sed 's,^/dev/,,')" -x quib)"
expect susp "Stopped" "SIGSTOP gives the terminal to the shell"
tm send-keys -t susp clear Enter
screen_lacks() { ! screen_has "$@"; }
wait_for screen_lacks susp " Newsgroup "
tm send-keys -t susp fg Enter
expect susp " Newsgroup " "after fg the newsgroup list is drawn again"
expect susp "Esc-Exit" "with its key help line"
tm send-keys -t susp Escape
if wait_for shell_has_terminal; then pass "Esc ends quib after SIGSTOP and fg"; else fail "Esc ends quib after SIGSTOP and fg"; fi
expect_file "nothing on standard error after SIGSTOP" "$d/stop.err" ""

echo "$cases cases, $failures failed"
[ "$failures" -eq 0 ]
