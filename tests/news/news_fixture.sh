# Sourced by the news end-to-end tests after tests/lib/tmux_harness.sh, with
# $import set: makes $d, a news database filled by quib-import from an
# rnews batch.  In comp.test a question with a reply cross-posted to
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
