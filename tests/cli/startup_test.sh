#!/usr/bin/env bash
# Runs quib's start-up for real: every exit status it can give so far and
# every message of a failed start, each checked on standard error.
# Usage: startup_test.sh <quib binary> <1 when built with sanitizers>
set -u
quib=$1
sanitized=${2:-0}
work=$(mktemp -d /tmp/quib_cli_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

# check NAME STATUS STDERR -- COMMAND...: runs the command with a clean
# environment (the caller puts variables after `env -i`) and compares.
check() {
  local name=$1 want_status=$2 want_err=$3
  shift 4
  local got_err got_status
  got_err=$("$@" 2>&1 >/dev/null)
  got_status=$?
  cases=$((cases + 1))
  if [ "$got_status" != "$want_status" ] || [ "$got_err" != "$want_err" ]; then
    failures=$((failures + 1))
    echo "FAIL: $name"
    echo "  status: want $want_status, got $got_status"
    echo "  stderr: want [$want_err]"
    echo "          got  [$got_err]"
  else
    echo "ok: $name"
  fi
}

# A fresh news database and home with the shared config given as $1 and the
# user's config as $2; prints the case's directory.
setup() {
  local dir
  dir=$(mktemp -d "$work/case_XXXXXX")
  mkdir -p "$dir/news" "$dir/home/quib"
  printf '%s' "$1" > "$dir/news/config"
  printf '%s' "${2:-}" > "$dir/home/quib/config"
  echo "$dir"
}

# Without a terminal quib stops where the screen would open, with status 1
# and this line: reaching it means every start-up check before it passed.
# The screen itself is tested in tests/screen.
started=(1 "quib: standard input and output must be a terminal")

full='editor = vi
host = example.org
name = A User
user = auser
reply = /tmp/packet
'

# --- the command line -------------------------------------------------------
d=$(setup "$full")
check "unknown option names the program's first word" 1 "quib: illegal option -- x" -- \
  env -i QUIB="$d/news" HOME="$d/home" bash -c 'exec -a quib "$0" -x' "$quib"
check "unknown option inside a group" 1 "$quib: illegal option -- q" -- \
  env -i QUIB="$d/news" HOME="$d/home" "$quib" -bq
check "missing option argument" 1 "$quib: option requires an argument -- a" -- \
  env -i QUIB="$d/news" HOME="$d/home" "$quib" -a
check "options are scanned before the environment" 1 "$quib: option requires an argument -- h" -- \
  env -i "$quib" -m -h
check "every option accepted" "${started[@]}" -- \
  env -i QUIB="$d/news" HOME="$d/home" "$quib" -a10 -b -c '|' -h -5 -s -m -f -r
check "'--' ends the options" "${started[@]}" -- env -i QUIB="$d/news" HOME="$d/home" "$quib" -- -x
check "a non-option word ends the options" "${started[@]}" -- env -i QUIB="$d/news" HOME="$d/home" "$quib" word -x

# --- the environment and the directories ------------------------------------
check "QUIB unset" 1 "Must set environment variable QUIB" -- env -i HOME="$d/home" "$quib"
check "QUIB empty counts as unset" 1 "Must set environment variable QUIB" -- env -i QUIB= HOME="$d/home" "$quib"
check "QUIB is looked at before HOME" 1 "Must set environment variable QUIB" -- env -i "$quib"
check "HOME unset" 1 "Must set environment variable HOME" -- env -i QUIB="$d/news" "$quib"

d=$(setup "$full")
: > "$d/file"
check "QUIB that is a file" 1 "quib: cannot create directory $d/file: Not a directory" -- \
  env -i QUIB="$d/file" HOME="$d/home" "$quib"
check "HOME below a file" 1 "quib: cannot create directory $d/file/home: Not a directory" -- \
  env -i QUIB="$d/news" HOME="$d/file/home" "$quib"
: > "$d/home/mail"
check "a home directory in the way" 1 "quib: cannot create directory $d/home/mail: Not a directory" -- \
  env -i QUIB="$d/news" HOME="$d/home" "$quib"

d=$(mktemp -d "$work/fresh_XXXXXX")
mkdir -p "$d/rc"
printf '%s' "$full" > "$d/rc/config"
check "a fresh start creates the layout" "${started[@]}" -- \
  env -i QUIB="$d/db/news" HOME="$d/h/../home/" QUIBRC="$d/rc/config" "$quib"
for p in db/news db/news/overview db/news/news home home/quib home/mail home/news; do
  cases=$((cases + 1))
  if [ -d "$d/$p" ]; then echo "ok: created $p"; else echo "FAIL: $p not created"; failures=$((failures + 1)); fi
done
cases=$((cases + 1))
if [ -e "$d/home/replies" ] || [ -e "$d/h" ]; then
  echo "FAIL: replies or the unresolved path was created"; failures=$((failures + 1))
else
  echo "ok: replies is not created"
fi

# --- the configuration ------------------------------------------------------
for key in editor host name user reply; do
  without=$(printf '%s' "$full" | grep -v "^$key ")
  d=$(setup "$without")
  check "required setting $key missing" 255 "Must set $key" -- env -i QUIB="$d/news" HOME="$d/home" "$quib"
  # A failed start writes no file; only the directories stay.
  files=$(cd "$d" && find . -type f | sort | tr '\n' ' ')
  cases=$((cases + 1))
  if [ "$files" = "./home/quib/config ./news/config " ]; then
    echo "ok: no file written without $key"
  else
    echo "FAIL: files after a failed start: $files"; failures=$((failures + 1))
  fi
done

d=$(setup "$full")
check "complete shared configuration" "${started[@]}" -- env -i QUIB="$d/news" HOME="$d/home" "$quib"

d=$(setup "" "$full")
check "complete user's configuration" "${started[@]}" -- env -i QUIB="$d/news" HOME="$d/home" "$quib"

d=$(setup "$full" "editor =
")
check "'editor =' in the user's file unsets the shared editor" 255 "Must set editor" -- \
  env -i QUIB="$d/news" HOME="$d/home" "$quib"
check "EDITOR replaces the editor of both files" "${started[@]}" -- \
  env -i QUIB="$d/news" HOME="$d/home" EDITOR="vi -n" "$quib"

d=$(setup "host = h" "$full")
printf 'host = h\n' > "$d/rc"
check "QUIBRC is read instead of the quib directory's config" 255 "Must set editor" -- \
  env -i QUIB="$d/news" HOME="$d/home" QUIBRC="$d/rc" "$quib"
check "a missing QUIBRC file is skipped silently" 255 "Must set editor" -- \
  env -i QUIB="$d/news" HOME="$d/home" QUIBRC="$d/none" "$quib"
check "a directory as QUIBRC is skipped silently" 255 "Must set editor" -- \
  env -i QUIB="$d/news" HOME="$d/home" QUIBRC="$d" "$quib"

d=$(setup "$full")
{
  head -c 300000 /dev/urandom
  printf '\n\0\0\0editor\0vi\n'
  head -c 2000000 /dev/zero | tr '\0' 'x'
  printf '\ncolor header-%s 1 2\n' "$(head -c 100000 /dev/zero | tr '\0' 'X')"
  printf 'hide \\\n'
} > "$d/home/quib/config"
check "garbage, NUL bytes and huge lines in a configuration" "${started[@]}" -- \
  env -i QUIB="$d/news" HOME="$d/home" "$quib"

# --- a whole start in a terminal ---------------------------------------------
# script(1) gives quib a terminal, so start-up runs to its normal end.
check_tty() { # NAME STATUS STDERR DIR ARGS...
  local name=$1 want_status=$2 want_err=$3 dir=$4
  shift 4
  local cmd got_status got_err
  cmd="$(printf '%q ' env -i QUIB="$dir/news" HOME="$dir/home" TERM=xterm "$quib" "$@")"
  script -qec "$cmd 2>$(printf %q "$dir/stderr")" /dev/null </dev/null >/dev/null
  got_status=$?
  got_err=$(cat "$dir/stderr")
  cases=$((cases + 1))
  if [ "$got_status" != "$want_status" ] || [ "$got_err" != "$want_err" ]; then
    failures=$((failures + 1))
    echo "FAIL: $name"
    echo "  want [$want_status $want_err]"
    echo "  got  [$got_status $got_err]"
  else
    echo "ok: $name"
  fi
}
d=$(setup "$full" 'speech on
color list-select yellow blue
color window-text 7 1
hide X- Path
charset iso-8859-1
')
check_tty "normal end in mail mode" 0 "" "$d" -m -b -h 10 -c '|'
: > "$d/news/active"
check_tty "normal end in news mode with no groups" 0 "
No active newsgroups" "$d" -- -m

# --- out of memory ----------------------------------------------------------
# /dev/zero is one endless line: reading it as the configuration must end
# in the one out-of-memory exit.  The address-space cap keeps the machine
# safe; sanitizers reserve huge address ranges and cannot run under it.
if [ "$sanitized" = 1 ]; then
  echo "skip: out of memory (sanitizer build)"
else
  d=$(setup "$full")
  check "memory exhausted" 1 "Out of memory" -- \
    env -i QUIB="$d/news" HOME="$d/home" QUIBRC=/dev/zero bash -c 'ulimit -v 200000 && exec "$0"' "$quib"
fi

echo
echo "$((cases - failures)) of $cases cases passed"
[ "$failures" = 0 ]
