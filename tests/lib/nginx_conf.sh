# Sourced by the tests that run Debian's nginx as their own process.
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
