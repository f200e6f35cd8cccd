#!/usr/bin/env bash
# A MariaDB server with TLS for the tests of the client's TLS modes, in a
# directory the test made (all its files stay there):
#   tls-db-server.sh start DIR PORT   makes a CA, a server certificate for
#       IP 127.0.0.1 and DNS localhost signed by it (its SHA-1 fingerprint
#       in server.fp), and a second CA that signed nothing; starts mariadbd
#       on 127.0.0.1 and 127.0.0.2 (the second address is not in the
#       certificate) and makes the accounts brivola_tls / brivola-tls-pw
#       (native password) and brivola_ed / brivola-ed-pw (ed25519); waits
#       until it answers (at most 60 s).
#   tls-db-server.sh stop DIR         stops that server, waiting at most 20 s.
set -euo pipefail
action=${1:?usage: tls-db-server.sh start DIR PORT | stop DIR}
dir=$(cd "${2:?dir}" && pwd)
say() { echo "tls-db-server: $*" >&2; }

if [ "$action" = stop ]; then
  [ -f "$dir/mariadbd.pid" ] || exit 0
  pid=$(cat "$dir/mariadbd.pid")
  kill "$pid" 2>/dev/null || exit 0
  for _ in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  exit 0
fi
port=${3:?port}

cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 2 -subj /CN=brivola-test-ca 2>/dev/null
key other-ca.key
openssl req -x509 -new -key other-ca.key -out other-ca.pem -days 2 -subj /CN=brivola-other-ca 2>/dev/null
key server.key
openssl req -new -key server.key -out server.csr -subj /CN=localhost 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext 2>/dev/null
openssl x509 -in server.pem -noout -fingerprint -sha1 | sed 's/.*=//' >server.fp

# A temporary directory of its own: servers installed side by side in one
# /tmp were seen to collide on their temporary tables' names.
mkdir -p "$dir/tmp"
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(--user=root)
mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" "${as_user[@]}" \
  --auth-root-authentication-method=socket --auth-root-socket-user="$(id -un)" --skip-test-db --skip-name-resolve >"$dir/install.log" 2>&1 \
  || { tail -n 20 "$dir/install.log" >&2; exit 1; }
socket=$dir/s.sock
[ ${#socket} -gt 100 ] && socket=/tmp/brivola-tls-$(id -u)-$port.sock
setsid mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" "${as_user[@]}" --port="$port" \
  --bind-address=127.0.0.1,127.0.0.2 --socket="$socket" --pid-file="$dir/mariadbd.pid" \
  --log-error="$dir/mariadbd.log" --skip-name-resolve --innodb-buffer-pool-size=16M \
  --performance-schema=OFF --ssl-ca="$dir/ca.pem" --ssl-cert="$dir/server.pem" --ssl-key="$dir/server.key" \
  </dev/null >/dev/null 2>&1 &
for _ in $(seq 1 600); do
  mariadb-admin --no-defaults --protocol=socket -S "$socket" -u"$(id -un)" ping >/dev/null 2>&1 && break
  sleep 0.1
done
mariadb --no-defaults --protocol=socket -S "$socket" -u"$(id -un)" <<'SQL'
CREATE USER 'brivola_tls'@'%' IDENTIFIED BY 'brivola-tls-pw';
GRANT ALL PRIVILEGES ON *.* TO 'brivola_tls'@'%';
INSTALL SONAME 'auth_ed25519';
CREATE USER 'brivola_ed'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('brivola-ed-pw');
GRANT ALL PRIVILEGES ON *.* TO 'brivola_ed'@'%';
SQL
say "ready on 127.0.0.1:$port and 127.0.0.2:$port"
