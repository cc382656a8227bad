#!/usr/bin/env bash
# pagemind -u against Debian's nginx, run as our own process with a private
# configuration: static files with set modification times, a `return 301`
# location and a missing file.  Skipped when nginx is not installed.
set -euo pipefail
. "$(dirname "$0")/../lib/nginx.sh"
pagemind=$1
nginx_setup

mkdir -p "$dir/www"
echo new > "$dir/www/new.html"
echo old > "$dir/www/old.html"
touch -d "2001-02-03 04:05:06 UTC" "$dir/www/new.html"
touch -d "1990-01-01 00:00:00 UTC" "$dir/www/old.html"

start_nginx() {  # port
  nginx_start "  server {
    listen 127.0.0.1:$1;
    root $dir/www;
    location = /moved { return 301 /new.html; }
  }"
}

port=""
for try in 1 2 3 4 5; do
  p=$(( 20000 + (RANDOM * 7 + try * 131) % 40000 ))
  if start_nginx "$p"; then port=$p; break; fi
done
[ -n "$port" ] || { echo "FAIL: nginx did not start" >&2; cat "$dir/error.log" >&2 || true; exit 1; }
base="http://127.0.0.1:$port"

cat > "$dir/links.html" <<HTML
<A HREF="$base/new.html">New</A> <A HREF="$base/old.html">Old</A>
<A HREF="$base/moved">Moved</A> <A HREF="$base/missing.html">Missing</A>
HTML

status=0
XDG_CONFIG_HOME="$dir/config" "$pagemind" -u --anchor="$dir/links.html" --result="$dir/result.html" \
  --since="Jan 1 2000" --timeout=2 --unknown 2>"$dir/err" || status=$?
[ "$status" = 0 ] || { echo "FAIL: exit status $status" >&2; cat "$dir/err" >&2; exit 1; }

list=$(sed -n '/^<DL><p>/,/^<\/DL><p>/p' "$dir/result.html" | tr -d '\r')
expected="<DL><p>
<DT><A HREF=\"$base/new.html\">New</A><DD><b>Last Modified: </b> Sat, 03 Feb 2001 04:05:06 GMT
<DT><A HREF=\"$base/moved\">Moved</A><DD><b>Document Moved to: </b>$base/new.html (see next entry.)
<DT><A HREF=\"$base/new.html\">Moved</A><DD><b>Last Modified: </b> Sat, 03 Feb 2001 04:05:06 GMT
<DT><A HREF=\"$base/missing.html\">Missing</A><DD>Client error: 404. Not Found.
</DL><p>"
if [ "$list" != "$expected" ]; then
  echo "FAIL: unexpected list" >&2
  diff <(echo "$expected") <(echo "$list") >&2 || true
  exit 1
fi
grep -q "5 URLs were visited." "$dir/result.html" || { echo "FAIL: visited count" >&2; exit 1; }
echo "nginx test passed"
