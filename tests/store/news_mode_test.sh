#!/usr/bin/env bash
# Runs quib in news mode for real over small news databases built here byte
# by byte: the history created when missing, "No active newsgroups", the
# newsrc written back with newsrc.old, readart pruned, a damaged or
# incompatible history refused.
# Usage: news_mode_test.sh <quib binary>
set -u
quib=$1
work=$(mktemp -d /tmp/quib_store_e2e_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { failures=$((failures + 1)); echo "FAIL: $*"; }
expect_eq() { # name want got
  if [ "$2" != "$3" ]; then fail "$1"; echo "  want [$2]"; echo "  got  [$3]"; else echo "ok: $1"; fi
}

config='editor = vi
host = example.org
name = A User
user = auser
reply = /tmp/packet
'

# A news database with the given active file text; prints its directory.
setup() {
  local dir
  dir=$(mktemp -d "$work/case_XXXXXX")
  mkdir -p "$dir/news/overview" "$dir/home/quib"
  printf '%s' "$config" > "$dir/news/config"
  printf '%s' "$1" > "$dir/news/active"
  echo "$dir"
}

# overview FILE MIN MAX: an overview file with a header and one record per
# number MIN..MAX (little-endian words written with printf escapes).
le32() { printf "\\\\x%02x\\\\x%02x\\\\x%02x\\\\x%02x" $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
overview() {
  local file=$1 min=$2 max=$3 n
  { printf "$(le32 "$min")$(le32 "$max")"
    for ((n = min; n <= max; n++)); do
      printf "$(le32 "$n")\\x00"
      if [ "$n" = "$min" ]; then printf ' Subject\n Author\n'; else printf '0\n0\n'; fi
      printf 'id%d@example.invalid\n\n' "$n"
    done
  } > "$file"
}

# dbm BASE KEY VALUE-ESCAPES: a one-block database holding one entry, in the
# page/directory format (used count, key length, key, value length, value).
dbm() {
  local base=$1 key=$2 value=$3
  local vlen
  vlen=$(printf "$value" | wc -c)
  local used=$((1 + ${#key} + 1 + vlen))
  { printf "\\x$(printf %02x "$used")\\x00\\x$(printf %02x "${#key}")%s\\x$(printf %02x "$vlen")" "$key"
    printf "$value"
  } > "$base.pag"
  truncate -s 2048 "$base.pag"
  printf '\x01\x00\xff\xff\x00\x00' > "$base.dir"
}

# Types Esc every fifth of a second: the first one quib reads leaves the
# newsgroup list and ends news mode.  Stops when script has gone (SIGPIPE).
press_esc() { for _ in $(seq 300); do printf '\033' || return; sleep 0.2; done; }

run() { # dir args...: runs quib, sets out_err and out_status
  local dir=$1
  shift
  # quib needs a terminal: script(1) gives it one; standard error goes to a file.
  local cmd
  cmd="$(printf '%q ' env -i QUIB="$dir/news" HOME="$dir/home" PATH="$PATH" TERM=xterm "$quib" "$@")"
  press_esc | script -qec "$cmd 2>$(printf %q "$dir/stderr")" /dev/null >/dev/null
  out_status=$?
  out_err=$(cat "$dir/stderr")
}

# --- a first start: no history, no newsrc ------------------------------------
d=$(setup 'misc.test misc.0 7 30
comp.lang.c c.0 7
')
overview "$d/news/overview/misc.0" 1 5
run "$d"
expect_eq "first start ends normally" "0 " "$out_status $out_err"
expect_eq "empty history created" "2048 6" "$(stat -c %s "$d/news/history.pag") $(stat -c %s "$d/news/history.dir")"
expect_eq "every active group subscribed" "misc.test:
comp.lang.c:" "$(cat "$d/home/quib/newsrc")"
[ -e "$d/home/quib/readart.pag" ] && [ -e "$d/home/quib/readart.dir" ] || fail "readart created"
[ ! -e "$d/home/quib/readtmp.pag" ] || fail "readtmp left behind"

# --- the newsrc is read and written back, with newsrc.old --------------------
printf 'comp.lang.c! 3\nmisc.test: 2-4,1,9\ngone.group: 1-10\n' > "$d/home/quib/newsrc"
run "$d"
expect_eq "second start ends normally" "0 " "$out_status $out_err"
expect_eq "newsrc written back, a group the active file lacks kept" "comp.lang.c!
misc.test: 1-4
gone.group: 1-10" "$(cat "$d/home/quib/newsrc")"
expect_eq "newsrc.old keeps the previous one" "comp.lang.c! 3
misc.test: 2-4,1,9
gone.group: 1-10" "$(cat "$d/home/quib/newsrc.old")"

# --- readart loses articles the history no longer holds ----------------------
dbm "$d/home/quib/readart" "gone@example.invalid" '\x00'
dbm "$d/news/history" "kept@example.invalid" '\x00\x00\x00\x00\x00\x00\x00\x00'
run "$d"
expect_eq "start with a stale readart" "0 " "$out_status $out_err"
expect_eq "expired read mark pruned" "0" "$(od -An -tu2 -N2 "$d/home/quib/readart.pag" | tr -d ' ')"

# --- an empty history (the database was missing) prunes nothing -------------
d2=$(setup 'misc.test misc.0 7
')
mkdir -p "$d2/home/quib"
dbm "$d2/home/quib/readart" "read@example.invalid" '\x00'
run "$d2"
expect_eq "start with an empty history" "0 " "$out_status $out_err"
expect_eq "read mark kept while the history holds nothing" "23" \
  "$(od -An -tu2 -N2 "$d2/home/quib/readart.pag" | tr -d ' ')"

# --- a newsrc that cannot be written -----------------------------------------
cp "$d/home/quib/newsrc" "$work/before"
mkdir "$d/home/quib/newsrc.new"
run "$d"
expect_eq "failed newsrc save is reported, not fatal" "0 cannot write $d/home/quib/newsrc" \
  "$out_status $(printf '%s' "$out_err" | head -1)"
cmp -s "$work/before" "$d/home/quib/newsrc" || fail "newsrc kept after a failed save"
cmp -s "$work/before" "$d/home/quib/newsrc.old" || fail "newsrc.old holds the newsrc of the start"

# --- no active newsgroups -----------------------------------------------------
d=$(setup '')
run "$d"
expect_eq "empty active file" "0 
No active newsgroups" "$out_status $out_err"
[ ! -e "$d/news/history.pag" ] || fail "no history opened without groups"
run "$d" -m
expect_eq "mail mode does not look at news" "0 " "$out_status $out_err"

# --- histories that cannot be used -------------------------------------------
d=$(setup 'misc.test misc.0 7
')
dbm "$d/news/history" "m@example.invalid" 'abc'
run "$d"
expect_eq "incompatible history" "1 history is incompatible" "$out_status $(printf '%s' "$out_err" | tail -1)"
[ ! -e "$d/home/quib/newsrc" ] || fail "nothing written after a fatal history"

printf '\x01\x00\xff\xff\x05\x80' > "$d/news/history.dir"
run "$d"
expect_eq "damaged history" "1 cannot open history" "$out_status $(printf '%s' "$out_err" | tail -1)"
case $out_err in *history.dir*) echo "ok: damaged history named";; *) fail "damaged history named: $out_err";; esac

rm "$d/news/history.dir"
run "$d"
expect_eq "history page file without directory is not recreated" "1 cannot open history 2048" \
  "$out_status $(printf '%s' "$out_err" | tail -1) $(stat -c %s "$d/news/history.pag")"
[ "$(head -c 1 "$d/news/history.pag" | od -An -tu1 | tr -d ' ')" != 0 ] || fail "history page file kept"

# --- a missing active file gives the junk group --------------------------------
d=$(setup '')
rm "$d/news/active"
run "$d"
expect_eq "missing active file" "0  junk:" "$out_status $out_err $(cat "$d/home/quib/newsrc")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all passed"
