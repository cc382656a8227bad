# Shared by the end-to-end tests that drive programs in real terminals:
# a private tmux server, a scratch directory, case counting and polling.
# Source it after setting `harness_name` (used for the scratch directory and the
# tmux socket); it defines `work`, `tm`, `pass`, `fail`, `wait_for`, `row`
# and `has_row`, and removes both on exit.
export LANG=C.UTF-8 LC_ALL=C.UTF-8  # column arithmetic counts characters
work=$(mktemp -d "/tmp/quib_${harness_name}_XXXXXX")
sock="quib_${harness_name}_$$"
tm() { tmux -L "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
cases=0

pass() { cases=$((cases + 1)); echo "ok: $1"; }
fail() { cases=$((cases + 1)); failures=$((failures + 1)); echo "FAIL: $1"; shift; for l in "$@"; do echo "  $l"; done; }

# wait_for TEST...: polls the test for up to 10 seconds.
wait_for() {
  local i
  for i in $(seq 200); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# row PANE ROW: the text of one screen row (0-based); has_row PANE ROW TEXT.
row() { tm capture-pane -p -t "$1" | sed -n "$(($2 + 1))p"; }
has_row() { row "$1" "$2" | grep -qF -- "$3"; }
