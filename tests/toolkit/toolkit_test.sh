#!/usr/bin/env bash
# Drives the toolkit demo in a real terminal (tmux, 80x25): the list with
# type-ahead, the help viewer on the shipped quib.hlp (and on a local copy
# in $QUIB, which wins), a menu, the yes/no box, a prompt, the error box,
# and the terminal in working order afterwards.
# Usage: toolkit_test.sh <toolkit_demo binary> <data directory>
set -u
demo=$1
data=$2
harness_name=toolkit
. "$(dirname "$0")/../lib/tmux_harness.sh"

screen_text() { tm capture-pane -p -t "$1"; }
lacks_text() { ! screen_text "$1" | grep -qF -- "$2"; }

# expect NAME ROW TEXT WHY: waits until the row shows the text.
expect() {
  if wait_for has_row "$1" "$2" "$3"; then
    pass "$4"
  else
    fail "$4" "row $2 is [$(row "$1" "$2")]"
  fi
}

keys() { tm send-keys -t "$1" "${@:2}"; }

# start NAME QUIBDIR: the demo in a fresh session; its exit status and the
# terminal modes afterwards land in $work/NAME.status and NAME.stty.
start() {
  local name=$1 quibdir=$2
  cat > "$work/$name.sh" <<SCRIPT
export TERM=xterm-256color QUIB='$quibdir'
'$demo' '$data'
echo \$? > '$work/$name.status'
stty -a > '$work/$name.stty'
sleep 600
SCRIPT
  tm new-session -d -s "$name" -x 80 -y 25 "bash $work/$name.sh"
}

mkdir -p "$work/empty" "$work/local"

start main "$work/empty"
expect main 1 "group.0" "the list shows its first line"
expect main 24 "Esc-Quit" "the key help line is on the last row"
keys main Down Down Enter
expect main 23 "chose 2" "Down twice and Enter choose the third line"
keys main -l "group.4"
keys main Enter
expect main 23 "chose 4" "typing the start of a line selects it"

keys main F1
expect main 1 "quib: key reference" "F1 shows the installed quib.hlp from the top"
keys main End
expect main 24 "100%" "End shows the last page with the percentage"
if wait_for lacks_text main "quib: key reference"; then pass "End leaves the first page"; else fail "End leaves the first page"; fi
keys main Escape
expect main 1 "group." "Esc closes the help and the list is back"

keys main F2
expect main 1 " Edit" "the menu opens in the top-left corner"
keys main e
expect main 23 "edit" "a hot key runs its item and the menu stays"
keys main Down Enter
expect main 23 "send" "Enter on Send runs it and closes the menu"
if wait_for has_row main 1 "group."; then pass "the list shows again after the menu"; else fail "the list shows again after the menu" "row 1 is [$(row main 1)]"; fi

keys main F3
expect main 12 "Delete folder? No" "askYesNo asks in the middle of the screen"
keys main Space Enter
expect main 23 "yes" "Space then Enter answers yes"

keys main F4
expect main 12 "Save to folder: INBOX" "the prompt shows the remembered value"
keys main -l "Outbox"
keys main Enter
expect main 23 "folder Outbox" "the first letter typed replaced the text"

keys main F5
expect main 12 "Cannot write file /demo/letter" "the error box shows its text"
keys main x
if wait_for lacks_text main "Cannot write file"; then pass "any key closes the error box"; else fail "any key closes the error box"; fi

keys main Escape
if wait_for test -s "$work/main.status" && [ "$(cat "$work/main.status")" = 0 ]; then
  pass "Esc ends the demo with status 0"
else
  fail "Esc ends the demo with status 0" "status [$(cat "$work/main.status" 2>/dev/null)]"
fi
if wait_for test -s "$work/main.stty" && ! grep -qE '(^| )-(icanon|echo)( |$)' "$work/main.stty"; then
  pass "the terminal is back in its normal modes"
else
  fail "the terminal is back in its normal modes"
fi

# A help file in $QUIB is shown instead of the installed one.
printf 'Local help for this site\nsecond line\n' > "$work/local/quib.hlp"
start local "$work/local"
expect local 1 "group.0" "the second demo starts"
keys local F1
expect local 1 "Local help for this site" "quib.hlp in \$QUIB wins over the installed one"
keys local Escape Escape

echo "$cases cases, $failures failed"
[ "$failures" -eq 0 ]
