#!/usr/bin/env bash
# Types into pagemind's full-screen dialog in tmux: fills the fields, runs a
# check, skips the silent link with Cancel, checks that Escape leaves the
# dialog open, leaves with Done, then checks the page and the settings.
set -euo pipefail
pagemind=$1
server=$2
command -v tmux >/dev/null || { echo "tmux missing: skipped"; exit 77; }

dir=$(mktemp -d)
session="pagemind-dialog-$$"
spid=""
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [ -n "$spid" ] && kill "$spid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

"$server" > "$dir/ports" &
spid=$!
for _ in $(seq 200); do [ -s "$dir/ports" ] && break; sleep 0.05; done
read -r port _ < "$dir/ports"
base="http://127.0.0.1:$port"

cat > "$dir/links.html" <<HTML
<HTML><BODY>
<A HREF="$base/silent">Silent</A>
<A HREF="$base/dated">Dated</A>
<A HREF="$base/404">Gone</A>
</BODY></HTML>
HTML

screen() { tmux capture-pane -p -t "$session"; }
wait_for() {  # text [tries]
  for _ in $(seq "${2:-200}"); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "FAIL: '$1' never appeared on the screen:" >&2
  screen >&2
  return 1
}

tmux new-session -d -s "$session" -x 90 -y 30 \
  "env XDG_CONFIG_HOME='$dir/config' TERM=xterm-256color '$pagemind'; echo EXIT=\$?; sleep 60"
wait_for "Anchor Document:"

# Anchor, (Browse), date, (check box), result, (Browse), time-out, RUN.
tmux send-keys -t "$session" "$dir/links.html" Tab Tab "Aug 1 1995" Tab Tab "$dir/result.html" Tab Tab
tmux send-keys -t "$session" BSpace BSpace "5" Tab
tmux send-keys -t "$session" Enter
wait_for "Retrieving Dates"
wait_for "$base/silent"
wait_for "[X] Request Sent"
tmux send-keys -t "$session" Enter          # Cancel: skip the silent link
for _ in $(seq 200); do [ -f "$dir/result.html" ] && break; sleep 0.05; done
[ -f "$dir/result.html" ] || { echo "FAIL: no result page" >&2; screen >&2; exit 1; }
wait_for "Time out after (sec):"

tmux send-keys -t "$session" Escape         # does nothing in the main dialog
sleep 0.2
screen | grep -qF "Anchor Document:" || { echo "FAIL: Escape closed the dialog" >&2; exit 1; }
tmux send-keys -t "$session" M-d            # Done
wait_for "EXIT=0"

page=$(cat "$dir/result.html")
expect() {
  grep -qF -- "$1" <<<"$page" || { echo "FAIL: page lacks: $1" >&2; echo "$page" >&2; exit 1; }
}
expect "<DT><A HREF=\"$base/silent\">Silent</A><DD>Retrieval cancelled at user request"
expect "<DT><A HREF=\"$base/dated\">Dated</A><DD><b>Last Modified: </b> Wed, 09 Aug 1995 07:49:37 GMT"
expect "<DT><A HREF=\"$base/404\">Gone</A><DD>Client error: 404. Not Found."
expect "Timeout limit was set to 5 seconds."
expect "3 URLs were visited."

ini="$dir/config/pagemind/pagemind.ini"
for line in "LocalAnchor=$dir/links.html" "Result=$dir/result.html" "TimeOut=5" "NoDate=1"; do
  grep -qxF -- "$line" "$ini" || { echo "FAIL: settings lack $line" >&2; cat "$ini" >&2; exit 1; }
done
grep -qE '^Date=[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9:]{8} [0-9]{4}$' "$ini" ||
  { echo "FAIL: no run date stored" >&2; cat "$ini" >&2; exit 1; }
echo "dialog test passed"
