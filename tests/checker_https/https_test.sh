#!/usr/bin/env bash
# pagemind -u against nginx serving http and https on loopback.
#
#   https_test.sh PAGEMIND tls    certificates: valid, expired, wrong host,
#                                 unknown issuer, SNI; moves between http and
#                                 https; --insecure; the private CA trusted
#                                 only through PAGEMIND_EXTRA_CA_FILE
#   https_test.sh PAGEMIND ipv6   http and https to [::1] (skipped, status 77,
#                                 when the machine has no IPv6 loopback)
#
# Skipped when nginx or openssl is missing.  The system trust store is never
# touched: the test's CA is known to pagemind only through the variable.
set -euo pipefail
. "$(dirname "$0")/../lib/nginx.sh"
pagemind=$1
mode=$2
nginx_setup
command -v openssl >/dev/null || { echo "openssl missing: skipped"; exit 77; }

fail() { echo "FAIL: $*" >&2; exit 1; }

# --- certificates --------------------------------------------------------
cd "$dir"
mkdir -p www ca/new
openssl_quiet() { openssl "$@" 2>"$dir/openssl.err" || { cat "$dir/openssl.err" >&2; fail "openssl $1"; }; }
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl_quiet req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 3 -subj "/CN=Pagemind Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
: > ca/index.txt
echo 1000 > ca/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = $dir/ca
database = $dir/ca/index.txt
new_certs_dir = $dir/ca/new
serial = $dir/ca/serial
certificate = $dir/ca.pem
private_key = $dir/ca.key
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
subjectAltName = \$ENV::SAN
CNF
# leaf NAME SAN START END: a certificate signed by the test CA.
leaf() {
  openssl_quiet req -new "${ec[@]}" -keyout "$1.key" -out "$1.csr" -subj "/CN=$1"
  SAN=$2 openssl_quiet ca -batch -config ca.cnf -extensions leaf -notext -startdate "$3" -enddate "$4" \
    -in "$1.csr" -out "$1.pem"
}
now=$(date -u +%s)
stamp() { date -u -d "@$1" +%Y%m%d%H%M%SZ; }
leaf valid "DNS:localhost,IP:127.0.0.1,IP:::1" "$(stamp $((now - 3600)))" "$(stamp $((now + 86400)))"
leaf expired "DNS:localhost,IP:127.0.0.1" "$(stamp $((now - 30 * 86400)))" "$(stamp $((now - 86400)))"
leaf wronghost "DNS:wrong.example" "$(stamp $((now - 3600)))" "$(stamp $((now + 86400)))"
openssl_quiet req -x509 "${ec[@]}" -keyout selfsigned.key -out selfsigned.pem -days 2 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost"

echo new > www/new.html
echo old > www/old.html
touch -d "2001-02-03 04:05:06 UTC" www/new.html
touch -d "1990-01-01 00:00:00 UTC" www/old.html

# --- nginx ---------------------------------------------------------------
ports=()
# start_with CONFIG-FUNCTION: picks five free-looking ports and starts nginx.
start_with() {
  local rc
  for try in 1 2 3 4 5 6; do
    local b=$(( 20000 + (RANDOM * 7 + try * 131) % 40000 ))
    ports=($b $((b + 1)) $((b + 2)) $((b + 3)) $((b + 4)))
    rc=0
    nginx_start "  root $dir/www;
$("$1")" || rc=$?
    [ "$rc" = 0 ] && return 0
    [ "$rc" = 2 ] && return 2
  done
  cat error.log >&2
  fail "nginx did not start"
}

entries() { sed -n '/^<DL><p>/,/^<\/DL><p>/p' "$1" | tr -d '\r' | sed '1d;$d'; }
run() {  # ANCHOR-HTML RESULT [pagemind words...]
  local html=$1 result=$2
  shift 2
  printf '%s\n' "$html" > links.html
  local status=0
  XDG_CONFIG_HOME="$dir/config" "$pagemind" -u --anchor="$dir/links.html" --result="$dir/$result" \
    --since="Jan 1 2000" --timeout=5 --unknown "$@" 2>err || status=$?
  [ "$status" = 0 ] || { cat err >&2; fail "exit status $status"; }
}
check() {  # RESULT EXPECTED-ENTRIES
  local got
  got=$(entries "$dir/$1")
  if [ "$got" != "$2" ]; then
    echo "FAIL: unexpected entries in $1" >&2
    diff <(echo "$2") <(echo "$got") >&2 || true
    exit 1
  fi
}
dated() { echo "<DT><A HREF=\"$1\">$2</A><DD><b>Last Modified: </b> Sat, 03 Feb 2001 04:05:06 GMT"; }
moved() { echo "<DT><A HREF=\"$1\">$2</A><DD><b>Document Moved to: </b>$3 (see next entry.)"; }
failed() { echo "<DT><A HREF=\"$1\">$2</A><DD>$3"; }
expired_text="Secure connection refused: the server's certificate has expired."
wrong_text="Secure connection refused: the server's certificate is for another host name."
issuer_text="Secure connection refused: the server's certificate is from an unknown issuer."

if [ "$mode" = tls ]; then
  tls_config() {
    local p=("${ports[@]}")
    cat <<CONF
  server { listen 127.0.0.1:${p[0]};
           location = /tohttps { return 301 https://localhost:${p[1]}/new.html; } }
  server { listen 127.0.0.1:${p[1]} ssl default_server; server_name _;
           ssl_certificate $dir/wronghost.pem; ssl_certificate_key $dir/wronghost.key; }
  server { listen 127.0.0.1:${p[1]} ssl; server_name localhost;
           ssl_certificate $dir/valid.pem; ssl_certificate_key $dir/valid.key;
           location = /tohttp { return 302 http://127.0.0.1:${p[0]}/old.html; }
           location = /relative { return 301 /new.html; } }
  server { listen 127.0.0.1:${p[2]} ssl;
           ssl_certificate $dir/expired.pem; ssl_certificate_key $dir/expired.key; }
  server { listen 127.0.0.1:${p[3]} ssl;
           ssl_certificate $dir/wronghost.pem; ssl_certificate_key $dir/wronghost.key; }
  server { listen 127.0.0.1:${p[4]} ssl;
           ssl_certificate $dir/selfsigned.pem; ssl_certificate_key $dir/selfsigned.key; }
CONF
  }
  start_with tls_config
  http="http://127.0.0.1:${ports[0]}"
  good="https://localhost:${ports[1]}"
  byip="https://127.0.0.1:${ports[1]}"
  expired="https://localhost:${ports[2]}"
  wrong="https://localhost:${ports[3]}"
  self="https://localhost:${ports[4]}"
  html="<A HREF=\"$good/new.html\">Valid</A> <A HREF=\"HTTPS://localhost:${ports[1]}/old.html\">Upper</A>
<A HREF=\"$good/missing.html\">Missing</A> <A HREF=\"$http/tohttps\">Up</A>
<A HREF=\"$good/tohttp\">Down</A> <A HREF=\"$good/relative\">Relative</A>
<A HREF=\"$expired/new.html\">Expired</A> <A HREF=\"$wrong/new.html\">Wrong</A>
<A HREF=\"$byip/new.html\">No SNI</A> <A HREF=\"$self/new.html\">Self</A>
<A HREF=\"ftp://localhost/x\">Ftp</A>"

  # Trusting the test's CA: dates, moves and failures as for http.
  PAGEMIND_EXTRA_CA_FILE="$dir/ca.pem" run "$html" result.html
  check result.html "$(dated "$good/new.html" Valid)
$(failed "$good/missing.html" Missing "Client error: 404. Not Found.")
$(moved "$http/tohttps" Up "$good/new.html")
$(dated "$good/new.html" Up)
$(moved "$good/tohttp" Down "$http/old.html")
$(moved "$good/relative" Relative "$good/new.html")
$(dated "$good/new.html" Relative)
$(failed "$expired/new.html" Expired "$expired_text")
$(failed "$wrong/new.html" Wrong "$wrong_text")
$(failed "$byip/new.html" "No SNI" "$wrong_text")
$(failed "$self/new.html" Self "$issuer_text")"
  grep -q "14 URLs were visited." "$dir/result.html" || { grep visited "$dir/result.html" >&2; fail "visited count"; }

  # The system store alone does not know the test's CA; an unreadable CA
  # file is said so on every https link.
  run "<A HREF=\"$good/new.html\">Valid</A>" plain.html
  check plain.html "$(failed "$good/new.html" Valid "$issuer_text")"
  PAGEMIND_EXTRA_CA_FILE="$dir/no-such.pem" run "<A HREF=\"$good/new.html\">Valid</A>" missing.html
  check missing.html "$(failed "$good/new.html" Valid \
    "Secure connection not attempted: the trusted certificates could not be loaded.")"

  # --insecure checks them anyway, for this run only; Insecure=1 in the
  # profile does the same and is never written by pagemind.
  run "<A HREF=\"$expired/new.html\">Expired</A> <A HREF=\"$self/old.html\">Self</A>" insecure.html --insecure
  check insecure.html "$(dated "$expired/new.html" Expired)"
  grep -qi "^insecure=" "$dir"/config/pagemind/pagemind.ini && fail "--insecure was saved"
  export PAGEMIND_EXTRA_CA_FILE="$dir/ca.pem"
  run "<A HREF=\"$wrong/new.html\">Wrong</A>" again.html
  check again.html "$(failed "$wrong/new.html" Wrong "$wrong_text")"
  printf 'Insecure=1\n' >> "$dir"/config/pagemind/pagemind.ini
  run "<A HREF=\"$wrong/new.html\">Wrong</A>" profile.html
  check profile.html "$(dated "$wrong/new.html" Wrong)"
  run "<A HREF=\"$wrong/new.html\">Wrong</A>" override.html --no-insecure
  check override.html "$(failed "$wrong/new.html" Wrong "$wrong_text")"
  grep -q "^Insecure=1$" "$dir"/config/pagemind/pagemind.ini || fail "the profile's Insecure key was lost"
  echo "https test passed"
  exit 0
fi

if [ "$mode" = ipv6 ]; then
  ipv6_config() {
    cat <<CONF
  server { listen [::1]:${ports[0]}; location = /tossl { return 301 https://[::1]:${ports[1]}/new.html; } }
  server { listen [::1]:${ports[1]} ssl;
           ssl_certificate $dir/valid.pem; ssl_certificate_key $dir/valid.key; }
CONF
  }
  rc=0
  start_with ipv6_config || rc=$?
  [ "$rc" = 2 ] && { echo "no IPv6 on loopback (::1): skipped"; exit 77; }
  http="http://[::1]:${ports[0]}"
  tls="https://[::1]:${ports[1]}"
  PAGEMIND_EXTRA_CA_FILE="$dir/ca.pem" run "<A HREF=\"$http/new.html\">Plain</A>
<A HREF=\"$tls/new.html\">Secure</A> <A HREF=\"$http/tossl\">Up</A> <A HREF=\"$http/missing\">Missing</A>" result.html
  check result.html "$(dated "$http/new.html" Plain)
$(dated "$tls/new.html" Secure)
$(moved "$http/tossl" Up "$tls/new.html")
$(dated "$tls/new.html" Up)
$(failed "$http/missing" Missing "Client error: 404. Not Found.")"
  echo "ipv6 test passed"
  exit 0
fi
fail "unknown mode $mode"
