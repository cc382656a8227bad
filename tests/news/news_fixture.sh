# Sourced by the news end-to-end tests after tests/lib/tmux_harness.sh, with
# $import set: the screen checks they share, and $d, a news database filled
# by quib-import from an rnews batch.  In comp.test a question with a reply cross-posted to
# misc.test, and another thread; one more article in misc.test.  Every
# article carries a Path header.  $1: more lines for the configuration.
d=$work/env
mkdir -p "$d/news" "$d/home/quib"
printf 'editor = vi\nhost = example.org\nname = A User\nuser = auser\nreply = %s/packet\n%s' "$d" "${1:-}" \
  > "$d/news/config"
printf 'comp.test comp.test 30 60\nmisc.test misc.test 30 60\n' > "$d/news/active"

batch=$d/batch
: > "$batch"
post() { # id groups subject references body
  local a
  a="From: Ann Example <ann@example.org>
Newsgroups: $2
Subject: $3
Message-ID: <$1>
Path: somewhere!not-for-you
${4:+References: <$4>
}
$5
"
  printf '#! rnews %d\n%s' "$(printf '%s' "$a" | wc -c)" "$a" >> "$batch"
}
post q@example.org comp.test "Where is the manual?" "" "I cannot find it."
post r@example.org comp.test,misc.test "Re: Where is the manual?" q@example.org "On the shelf."
post o@example.org comp.test "Other business" "" "Something else."
post m@example.org misc.test "Miscellany" "" "Odds and ends."
if ! QUIB="$d/news" HOME="$d/home" "$import" --quiet "$batch"; then
  fail "quib-import fills the database"
  exit 1
fi

# Screen checks on a tmux session NAME; each test defines start NAME, which
# writes the exit status of quib to $d/NAME.status.
ended() { [ -s "$d/$1.status" ]; }
screen_has() { tm capture-pane -p -t "$1" | grep -qF -- "$2"; }
expect() { # NAME TEXT WHY: waits for the text on the screen
  if wait_for screen_has "$1" "$2"; then pass "$3"; else fail "$3" "$(tm capture-pane -p -t "$1")"; fi
}
# group_row NAME GROUP: the group's line in the newsgroup list.
group_row() {
  local line
  line=$(tm capture-pane -p -t "$1" | grep -F -- " $2 " | head -1)
  printf '%s' "${line:2:38}"
}
# row_is NAME GROUP COUNT: the group's line shows that unread count.
row_is() { [ "$(group_row "$1" "$2")" = "$(printf '%-34s%4s' "$2" "$3")" ]; }
expect_row() { # NAME GROUP COUNT WHY
  if wait_for row_is "$1" "$2" "$3"; then pass "$4"; else fail "$4" "row is [$(group_row "$1" "$2")]"; fi
}

# expect_reply_read_everywhere NAME WHY-COUNT WHY-HIDDEN: on a new start
# after the question and the cross-posted reply were read in comp.test,
# comp.test keeps 1 unread and misc.test does not list the reply (readart).
# Leaves NAME in the newsgroup list.
expect_reply_read_everywhere() {
  expect_row "$1" comp.test 1 "$2"
  tm send-keys -t "$1" Tab
  tm send-keys -t "$1" Space
  expect "$1" "└ misc.test ─" "Space enters misc.test"
  expect "$1" "Miscellany" "its unread article is listed"
  if screen_has "$1" "Where is the manual"; then
    fail "$3" "$(tm capture-pane -p -t "$1")"
  else
    pass "$3"
  fi
  tm send-keys -t "$1" Escape
  expect_row "$1" misc.test 1 "misc.test has 1 unread article after the visit"
}
