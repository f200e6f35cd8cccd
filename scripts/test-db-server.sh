#!/usr/bin/env bash
# The store tests' own MariaDB server: private port and data directory under
# the build directory, so two build directories never share one. CTest runs
# `start` before the store tests and `stop` after them, also when they fail.
#
# Usage: scripts/test-db-server.sh start|stop BUILD_DIR PORT
#
# Besides the chat's database and account (made by provision-db.sh) it makes
# an administrator account for the tests, brivola_admin, which may create
# and drop the tests' scratch databases, and grant and revoke rights on them
# to accounts a test makes. The server listens on 127.0.0.1 only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:?usage: test-db-server.sh start|stop BUILD_DIR PORT}
build=$(cd "${2:?build dir}" && pwd)
port=${3:?port}

export BRIVOLA_HOST=127.0.0.1
export BRIVOLA_PORT=$port
export BRIVOLA_DATADIR=$build/test-mariadb/data
export BRIVOLA_SOCKET=$build/test-mariadb/mariadbd.sock
export BRIVOLA_REQUIRE_OWN=1
# The chat's account there keeps the client's built-in password, and no
# option file of the user's is read or written.
BRIVOLA_PASSWORD=$(sed -n 's/.*kDefaultPassword\[\] = "\([a-z]*\)";.*/\1/p' "$root/store/settings.cpp")
export BRIVOLA_PASSWORD
export XDG_CONFIG_HOME=$build/test-mariadb/config
# A throwaway server: durability traded for speed.
export BRIVOLA_MARIADBD_ARGS="--innodb-buffer-pool-size=32M --innodb-flush-log-at-trx-commit=0
  --innodb-doublewrite=0 --sync-binlog=0 --max-connections=50 --performance-schema=OFF"

case $action in
  stop) exec "$root/scripts/provision-db.sh" stop ;;
  start) ;;
  *) echo "usage: test-db-server.sh start|stop BUILD_DIR PORT" >&2; exit 2 ;;
esac

mkdir -p "$build/test-mariadb"
"$root/scripts/provision-db.sh" start

socket=$("$root/scripts/provision-db.sh" socket)
mariadb --no-defaults --protocol=socket -S "$socket" -u"$(id -un)" <<'SQL'
CREATE USER IF NOT EXISTS 'brivola_admin'@'%' IDENTIFIED BY 'brivola-test-admin';
CREATE USER IF NOT EXISTS 'brivola_admin'@'localhost' IDENTIFIED BY 'brivola-test-admin';
GRANT ALL PRIVILEGES ON *.* TO 'brivola_admin'@'%' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO 'brivola_admin'@'localhost' WITH GRANT OPTION;
SQL
echo "test-db-server: ready on 127.0.0.1:$port"
