#!/usr/bin/env bash
# Drives quib and the toolkit probe in real terminals (tmux, 80x25) and
# checks what a user would see: the start screen at its rows and columns,
# a terminal too small at start, -h narrowing it, speech mode, colours on 16-colour, 8-colour and
# colourless terminals, keys as the terminal sends them, and a terminal in
# working order after a normal end, a fatal exit, SIGTERM and SIGHUP (also
# one that comes while a child program has the terminal).
# Usage: screen_test.sh <quib binary> <tui_probe binary>
set -u
quib=$1
probe=$2
harness_name=screen
. "$(dirname "$0")/../lib/tmux_harness.sh"

# A news database and home with a complete configuration plus the lines
# given; prints the directory.
prepare() {
  local dir
  dir=$(mktemp -d "$work/env_XXXXXX")
  mkdir -p "$dir/news" "$dir/home/quib"
  printf 'editor = vi\nhost = example.org\nname = A User\nuser = auser\nreply = %s/packet\n' "$dir" > "$dir/news/config"
  printf '%s' "${1:-}" > "$dir/home/quib/config"
  echo "$dir"
}

# start NAME TERM DIR COMMAND...: runs the command in a fresh tmux session
# (80x25, or $start_size as WIDTHxHEIGHT) with TERM and the environment of DIR.  When it ends, its status
# goes to DIR/NAME.status and the terminal modes to DIR/NAME.stty, then a
# line is read from the terminal into DIR/NAME.typed: everything a shell
# would need from the terminal afterwards.  Nothing is written to the
# terminal, so the program's last picture and cursor stay as they were.
start() {
  local name=$1 term=$2 dir=$3
  shift 3
  local base="$dir/$name"
  {
    printf 'export TERM=%q QUIB=%q HOME=%q\n' "$term" "$dir/news" "$dir/home"
    printf 'base=%q\n' "$base"
    printf 'command=('
    printf '%q ' "$@"
    printf ')\n'
    cat <<'SCRIPT'
# The program writes its own pid (the shell in between execs it), so
# signals reach the program itself.
sh -c 'echo $$ > "$0"; exec "$@"' "$base.pid" "${command[@]}"
echo $? > "$base.status"
stty -a > "$base.stty"
IFS= read -r line
printf '%s\n' "$line" > "$base.typed"
sleep 600
SCRIPT
  } > "$base.sh"
  local size=${start_size:-80x25}
  tm new-session -d -s "$name" -x "${size%x*}" -y "${size#*x}" "bash $base.sh"
}

ended() { [ -s "$1.status" ]; }
# quib's news mode waits in the newsgroup list; Esc leaves it and the
# program ends.
shows_list() { tm capture-pane -p -t "$1" | grep -qF "Newsgroup"; }
leave_list() { wait_for shows_list "$1" && tm send-keys -t "$1" Escape; }
# The rows up to ROW with their attributes: tmux writes an attribute change
# only where it happens, so a row's colour may be set on an earlier row.
rows_escapes() { tm capture-pane -p -e -t "$1" | head -n "$(($2 + 1))"; }
cursor() { tm display-message -p -t "$1" '#{cursor_x} #{cursor_y}'; }

# expect_at NAME ROW COLUMN TEXT: the text starts exactly at that cell.
expect_at() {
  local name=$1 r=$2 c=$3 text=$4 line
  line=$(row "$name" "$r")
  if [ "${line:$c:${#text}}" = "$text" ]; then
    pass "$name: \"$text\" at row $r, column $c"
  else
    fail "$name: \"$text\" at row $r, column $c" "row $r is [$line]"
  fi
}

expect_blank_rows() {
  local name=$1 from=$2 to=$3 r bad=""
  for r in $(seq "$from" "$to"); do
    [ -n "$(row "$name" "$r" | tr -d ' ')" ] && bad="$bad $r"
  done
  if [ -z "$bad" ]; then pass "$name: rows $from-$to blank"; else fail "$name: rows $from-$to blank" "rows with text:$bad"; fi
}

expect_cursor() {
  local got
  got=$(cursor "$1")
  if [ "$got" = "$2 $3" ]; then pass "$1: cursor at column $2, row $3"; else fail "$1: cursor at column $2, row $3" "cursor at $got"; fi
}

# The terminal after the program: cooked modes back, and a typed line
# arrives whole (echo, Enter as end of line).
expect_usable_terminal() {
  local name=$1 dir=$2 modes
  modes=$(cat "$dir/$name.stty" 2>/dev/null)
  local bad=""
  for m in icanon echo isig icrnl opost ixon; do
    grep -qE "(^|[ ])-$m([ ]|$)" <<<"$modes" && bad="$bad -$m"
  done
  if [ -n "$modes" ] && [ -z "$bad" ]; then pass "$name: terminal modes restored"; else fail "$name: terminal modes restored" "still set:$bad"; fi
  tm send-keys -t "$name" -l "typed line"
  tm send-keys -t "$name" Enter
  if wait_for test -s "$dir/$name.typed" && [ "$(cat "$dir/$name.typed")" = "typed line" ]; then
    pass "$name: a typed line reads back after the program"
  else
    fail "$name: a typed line reads back after the program" "got [$(cat "$dir/$name.typed" 2>/dev/null)]"
  fi
  if [ "$(tm display-message -p -t "$name" '#{cursor_flag}')" = 1 ]; then
    pass "$name: cursor shown"
  else
    fail "$name: cursor shown"
  fi
}

expect_status() {
  local got
  got=$(cat "$2/$1.status" 2>/dev/null)
  if [ "$got" = "$3" ]; then pass "$1: exit status $3"; else fail "$1: exit status $3" "got [$got]"; fi
}

# --- the start screen -------------------------------------------------------
d=$(prepare)
start banner tmux-256color "$d" "$quib"
leave_list banner
if wait_for ended "$d/banner"; then
  expect_status banner "$d" 0
  expect_at banner 1 44 "PC Quib version 0.73"
  expect_at banner 2 44 "Offline news and mail for one reader"
  expect_at banner 4 44 "Press F1 or H for help"
  expect_blank_rows banner 5 24
  expect_cursor banner 0 24
  expect_usable_terminal banner "$d"
else
  fail "banner: quib ended" "$(tm capture-pane -p -t banner)"
fi

start top10 tmux-256color "$d" "$quib" -h 10
leave_list top10
if wait_for ended "$d/top10"; then
  expect_at top10 1 44 "PC Quib version 0.73"
  expect_at top10 4 44 "Press F1 or H for help"
  expect_cursor top10 0 9
else
  fail "top10: quib ended"
fi

start bottom10 tmux-256color "$d" "$quib" -h -10
leave_list bottom10
if wait_for ended "$d/bottom10"; then
  expect_blank_rows bottom10 0 15
  expect_at bottom10 16 44 "PC Quib version 0.73"
  expect_at bottom10 17 44 "Offline news and mail for one reader"
  expect_at bottom10 19 44 "Press F1 or H for help"
  expect_cursor bottom10 0 24
else
  fail "bottom10: quib ended"
fi

start whole25 tmux-256color "$d" "$quib" -h 25
leave_list whole25
if wait_for ended "$d/whole25"; then
  expect_at whole25 1 44 "PC Quib version 0.73"
  expect_cursor whole25 0 24
else
  fail "whole25: quib ended"
fi

# -b: every write goes to the terminal at once; the picture is the same.
start bios tmux-256color "$d" "$quib" -b
leave_list bios
if wait_for ended "$d/bios"; then
  expect_at bios 1 44 "PC Quib version 0.73"
  expect_at bios 4 44 "Press F1 or H for help"
  expect_cursor bios 0 24
else
  fail "bios: quib ended"
fi

d=$(prepare "speech on
")
start speech tmux-256color "$d" "$quib"
leave_list speech
if wait_for ended "$d/speech"; then
  expect_status speech "$d" 0
  expect_blank_rows speech 0 24
else
  fail "speech: quib ended"
fi

# A terminal that cannot place the cursor is refused with a clear message.
start dumb dumb "$d" "$quib"
if wait_for ended "$d/dumb"; then
  expect_status dumb "$d" 1
  if tm capture-pane -p -t dumb | grep -qF "quib: terminal type dumb cannot place the cursor"; then
    pass "dumb: refused with a message"
  else
    fail "dumb: refused with a message" "$(tm capture-pane -p -t dumb)"
  fi
else
  fail "dumb: quib ended"
fi

# --- colours ----------------------------------------------------------------
# window-text yellow on blue: 16 colours show the bright yellow itself, 8
# colours make it bold yellow, a terminal without colours bold reverse.
d=$(prepare "color window-text yellow blue
")
for t in "tmux-256color 93m.*44m|44m.*93m" "xterm 1m.*33m.*44m|44m.*1m.*33m" "vt100 1;7m|7;1m"; do
  term=${t%% *}
  want=${t#* }
  name="colours_${term//[^a-z0-9]/_}"
  start "$name" "$term" "$d" "$quib"
  leave_list "$name"
  if wait_for ended "$d/$name"; then
    line=$(rows_escapes "$name" 1 | tr -d '\n')
    if grep -qE "$want" <<<"$line"; then
      pass "$name: banner row in the window-text colour"
    else
      fail "$name: banner row in the window-text colour" "row 1 is [$(cat -v <<<"$line")]"
    fi
    expect_at "$name" 1 44 "PC Quib version 0.73"
  else
    fail "$name: quib ended"
  fi
done

# --- keys and the toolkit on a real terminal --------------------------------
d=$(prepare)
start probe tmux-256color "$d" "$probe"
if wait_for has_row probe 1 "Probe"; then
  expect_at probe 1 39 "┌ Probe ─"
  expect_at probe 3 39 "│ été ░█"
  if has_row probe 5 " 50%┘"; then pass "probe: position indicator"; else fail "probe: position indicator" "$(row probe 5)"; fi
  expect_at probe 24 1 "q-Quit  x-Fail"
  keys=("F1:315" "Up:328" "Home:327" "End:335" "DC:339" "IC:338" "PPage:329" "NPage:337" "BTab:271"
    "C-End:373" "M-a:286" "M-,:307" "M-q:272" "Escape:27" "BSpace:8" "Enter:13" "Tab:9" "C-c:3" "C-\\:28" "F10:324")
  for kv in "${keys[@]}"; do
    key=${kv%:*}
    code=${kv##*:}
    tm send-keys -t probe "$key"
    if wait_for has_row probe 5 "key $code"; then
      pass "probe: $key reads as $code"
    else
      fail "probe: $key reads as $code" "row 5 is [$(row probe 5)]"
    fi
    tm send-keys -t probe -l "0"  # a plain key between, so a repeated code shows
    wait_for has_row probe 5 "key 48" >/dev/null
  done
  tm send-keys -t probe -l "é"
  if wait_for has_row probe 5 "key 130"; then pass "probe: typed é is code page byte 130"; else fail "probe: typed é is code page byte 130"; fi
  tm send-keys -t probe q
  if wait_for ended "$d/probe"; then
    expect_status probe "$d" 0
    if ! has_row probe 1 "Probe"; then pass "probe: hidden window restored"; else fail "probe: hidden window restored"; fi
    expect_cursor probe 0 24
    expect_usable_terminal probe "$d"
  else
    fail "probe: q ends the probe"
  fi
else
  fail "probe: started" "$(tm capture-pane -p -t probe)"
fi

# Line drawing without a UTF-8 locale: the terminal's own line set, which
# tmux reports by its letters (l corner, q line, x bar, a shade, 0 block);
# other bytes above 127 show as '?'.
start ascii tmux-256color "$d" env LANG=C LC_ALL=C "$probe"
if wait_for has_row ascii 1 "Probe"; then
  expect_at ascii 1 39 "l Probe q"
  expect_at ascii 3 39 "x ?t? a0"
  tm send-keys -t ascii q
  wait_for ended "$d/ascii" || fail "ascii: q ends the probe"
else
  fail "ascii: started" "$(tm capture-pane -p -t ascii)"
fi

# --- a child program and a resize --------------------------------------------
# The child gets the terminal in its normal modes; afterwards the screen is
# repainted whole, whatever the child left on it.
start child tmux-256color "$d" env PROBE_CHILD="stty -a > '$d/child.stty'; clear; echo CHILD OUTPUT" "$probe"
if wait_for has_row child 1 "Probe"; then
  tm send-keys -t child c
  if wait_for test -s "$d/child.stty" && wait_for has_row child 1 "Probe"; then
    if grep -qE "(^| )-icanon( |$)|(^| )-echo( |$)" "$d/child.stty"; then
      fail "child: gets the terminal in normal modes" "$(cat "$d/child.stty")"
    else
      pass "child: gets the terminal in normal modes"
    fi
    if tm capture-pane -p -t child | grep -q "CHILD OUTPUT"; then
      fail "child: screen repainted after the child" "$(tm capture-pane -p -t child)"
    else
      pass "child: screen repainted after the child"
    fi
    tm send-keys -t child F2
    if wait_for has_row child 5 "key 316"; then pass "child: keys read after the child"; else fail "child: keys read after the child"; fi
  else
    fail "child: the child ran and the probe came back" "$(tm capture-pane -p -t child)"
  fi
else
  fail "child: started"
fi

# A hang-up while a child program has the terminal does not end the program
# under the child: it waits for the child, takes the terminal back, and then
# ends by the signal with the terminal restored.
start childhup tmux-256color "$d" env PROBE_CHILD="echo running > '$d/childhup.child'; \
  while [ ! -e '$d/childhup.go' ]; do sleep 0.05; done; echo done >> '$d/childhup.child'" "$probe"
# No signal waits for the process any more: it has been handled (or the
# process is gone).
handled() { ! grep -qE '^(SigPnd|ShdPnd):[[:space:]]*0*[1-9a-f]' "/proc/$1/status" 2>/dev/null; }
alive() { [ -r "/proc/$1/stat" ] && [ "$(awk '{print $3}' "/proc/$1/stat")" != Z ]; }
if wait_for has_row childhup 1 "Probe"; then
  tm send-keys -t childhup c
  if wait_for test -s "$d/childhup.child"; then
    pid=$(cat "$d/childhup.pid")
    # The same request twice at once (a session manager's SIGTERM and
    # SIGHUP) is one request.
    kill -HUP "$pid"
    kill -TERM "$pid"
    if wait_for handled "$pid" && alive "$pid" && ! ended "$d/childhup"; then
      pass "childhup: the program waits for its child after a hang-up"
    else
      fail "childhup: the program waits for its child after a hang-up" "$(tm capture-pane -p -t childhup)"
    fi
    touch "$d/childhup.go"
    if wait_for ended "$d/childhup"; then
      expect_status childhup "$d" 129
      if grep -qx done "$d/childhup.child"; then pass "childhup: the child ran to its end"; else fail "childhup: the child ran to its end"; fi
      expect_usable_terminal childhup "$d"
    else
      fail "childhup: the program ends once its child has" "$(tm capture-pane -p -t childhup)"
    fi
  else
    fail "childhup: the child started" "$(tm capture-pane -p -t childhup)"
  fi
else
  fail "childhup: started"
fi

# Asked again some seconds later, the program ends at once, even while its
# child runs.
start insist tmux-256color "$d" env PROBE_CHILD="echo running > '$d/insist.child'; \
  while [ ! -e '$d/insist.go' ]; do sleep 0.05; done" "$probe"
hup_again() { kill -HUP "$1" 2>/dev/null; ! alive "$1"; }
if wait_for has_row insist 1 "Probe"; then
  tm send-keys -t insist c
  if wait_for test -s "$d/insist.child"; then
    pid=$(cat "$d/insist.pid")
    if wait_for hup_again "$pid" && wait_for ended "$d/insist"; then
      expect_status insist "$d" 129
    else
      fail "insist: a hang-up repeated later ends the program" "$(tm capture-pane -p -t insist)"
    fi
  else
    fail "insist: the child started"
  fi
  touch "$d/insist.go"
else
  fail "insist: started"
fi

# Shrinking the terminal must not upset the program; growing it back
# repaints what the smaller terminal could not show.
start resize tmux-256color "$d" "$probe"
if wait_for has_row resize 1 "Probe"; then
  tm resize-window -t resize -x 50 -y 15
  tm send-keys -t resize Up
  if wait_for has_row resize 5 "key 328"; then pass "resize: keys read in a smaller terminal"; else fail "resize: keys read in a smaller terminal" "$(tm capture-pane -p -t resize)"; fi
  tm resize-window -t resize -x 80 -y 25
  tm send-keys -t resize Down
  if wait_for has_row resize 5 "key 336" && wait_for has_row resize 1 "─────┐"; then
    pass "resize: everything repainted after growing back"
  else
    fail "resize: everything repainted after growing back" "$(tm capture-pane -p -t resize)"
  fi
  if wait_for has_row resize 24 "Esc-Quit"; then pass "resize: key help line back"; else fail "resize: key help line back"; fi
else
  fail "resize: started"
fi

# A terminal too small to lay quib out on at start is waited on with a
# notice; made larger, it gets the whole screen at its new size.  Esc while
# waiting leaves.
d=$(prepare)
start_size=10x3 start tiny tmux-256color "$d" "$quib"
if wait_for has_row tiny 1 "terminal" && has_row tiny 0 "The"; then
  pass "tiny: too small at start, said so"
  tm resize-window -t tiny -x 30 -y 4
  if wait_for has_row tiny 0 "The terminal is too small:" && has_row tiny 1 "quib needs 20x5."; then
    pass "tiny: still too small, the notice at the new width"
  else
    fail "tiny: still too small, the notice at the new width" "$(tm capture-pane -p -t tiny)"
  fi
  tm send-keys -t tiny x
  tm resize-window -t tiny -x 80 -y 25
  if wait_for has_row tiny 24 "Esc-Exit"; then
    expect_at tiny 0 0 "┌ Newsgroup"
    expect_at tiny 1 44 "PC Quib version 0.73"
  else
    fail "tiny: laid out at the size it was made" "$(tm capture-pane -p -t tiny)"
  fi
  tm send-keys -t tiny Escape
  if wait_for ended "$d/tiny"; then expect_status tiny "$d" 0; else fail "tiny: Esc ends quib"; fi
else
  fail "tiny: too small at start, said so" "$(tm capture-pane -p -t tiny)"
fi

start_size=14x3 start tinyleave tmux-256color "$d" "$quib"
if wait_for has_row tinyleave 0 "The terminal" && has_row tinyleave 1 "is too small:"; then
  tm send-keys -t tinyleave Escape
  if wait_for ended "$d/tinyleave"; then
    expect_status tinyleave "$d" 0
    expect_usable_terminal tinyleave "$d"
  else
    fail "tinyleave: Esc leaves while waiting" "$(tm capture-pane -p -t tinyleave)"
  fi
else
  fail "tinyleave: started" "$(tm capture-pane -p -t tinyleave)"
fi

# --- every way out leaves a working terminal --------------------------------
for way in "sigterm:TERM:143" "sighup:HUP:129" "fatal:x:3"; do
  name=${way%%:*}
  how=${way#*:}
  how=${how%:*}
  status=${way##*:}
  start "$name" tmux-256color "$d" "$probe"
  if ! wait_for has_row "$name" 1 "Probe"; then
    fail "$name: probe started"
    continue
  fi
  if [ "$how" = x ]; then
    tm send-keys -t "$name" x
  else
    kill "-$how" "$(cat "$d/$name.pid")"
  fi
  if wait_for ended "$d/$name"; then
    expect_status "$name" "$d" "$status"
    if [ "$how" = x ]; then
      # A message written while the screen is up reads as lines.
      if tm capture-pane -p -t "$name" | grep -q "^second line"; then
        pass "$name: message lines start at the left edge"
      else
        fail "$name: message lines start at the left edge" "$(tm capture-pane -p -t "$name")"
      fi
    fi
    expect_usable_terminal "$name" "$d"
  else
    fail "$name: probe ended"
  fi
done

echo
echo "$((cases - failures)) of $cases cases passed"
[ "$failures" = 0 ]
