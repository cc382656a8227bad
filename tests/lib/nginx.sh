# Sourced by the tests that run Debian's nginx as their own process.

# nginx_setup: finds nginx (the test is skipped, status 77, when it is not
# installed) and makes the test's directory $dir, which is removed, with
# nginx stopped, when the script exits.
nginx_setup() {
  nginx=$(command -v nginx || true)
  [ -z "$nginx" ] && [ -x /usr/sbin/nginx ] && nginx=/usr/sbin/nginx
  [ -n "$nginx" ] || { echo "nginx missing: skipped"; exit 77; }
  dir=$(mktemp -d)
  npid=""
  trap nginx_cleanup EXIT
  mkdir -p "$dir/tmp"
}

nginx_cleanup() {
  [ -n "$npid" ] && kill "$npid" 2>/dev/null && wait "$npid" 2>/dev/null || true
  rm -rf "$dir"
}

# nginx_conf DIR HTTP-BODY: prints a configuration that keeps every file
# nginx writes (pid, logs, temporary bodies) under DIR, in the foreground,
# with HTTP-BODY (root, server blocks) inside its http block.
nginx_conf() {
  cat <<CONF
daemon off;
master_process off;
pid $1/nginx.pid;
error_log $1/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $1/tmp/body;
  proxy_temp_path $1/tmp/proxy;
  fastcgi_temp_path $1/tmp/fastcgi;
  uwsgi_temp_path $1/tmp/uwsgi;
  scgi_temp_path $1/tmp/scgi;
$2
}
CONF
}

# nginx_start HTTP-BODY: runs nginx in $dir with that configuration.  0 once
# it listens (it writes its pid file after binding its sockets), 1 when it
# did not start (a port taken, say), 2 when an address it was to listen on
# does not exist here (no IPv6 loopback).
nginx_start() {
  nginx_conf "$dir" "$1" > "$dir/nginx.conf"
  : > "$dir/error.log"
  rm -f "$dir/nginx.pid"
  "$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" 2>>"$dir/error.log" &
  npid=$!
  for _ in $(seq 200); do
    if ! kill -0 "$npid" 2>/dev/null; then
      wait "$npid" 2>/dev/null || true
      npid=""
      grep -qE "Cannot assign requested address|Address family not supported" "$dir/error.log" && return 2
      return 1
    fi
    [ -s "$dir/nginx.pid" ] && return 0
    sleep 0.05
  done
  return 1
}
