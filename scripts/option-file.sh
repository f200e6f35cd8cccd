# shellcheck shell=bash
# The chat's option file, shared by provision-db.sh (which writes it) and
# run.sh (which reads it). Sourced, not run.
#
# ${XDG_CONFIG_HOME:-$HOME/.config}/brivola/my.cnf, group [brivola], keys
# host, port, user, password, database; mode 0600 because it holds the
# password generated for this installation.

brivola_option_file() {
  echo "${XDG_CONFIG_HOME:-$HOME/.config}/brivola/my.cnf"
}

# The value of KEY in the [brivola] group ("" when it is not there). Blanks
# around the value and one pair of quotes around it are dropped.
brivola_option() {
  local key=$1 file
  file=$(brivola_option_file)
  [ -r "$file" ] || return 0
  awk -v key="$key" -v q="'" '
    /^[ \t]*\[/ { group = $0; gsub(/[ \t\[\]]/, "", group); next }
    group != "brivola" { next }
    {
      line = $0
      eq = index(line, "=")
      if (eq == 0) next
      name = substr(line, 1, eq - 1); gsub(/^[ \t]+|[ \t]+$/, "", name); gsub(/_/, "-", name)
      if (name != key) next
      value = substr(line, eq + 1); gsub(/^[ \t]+|[ \t]+$/, "", value)
      first = substr(value, 1, 1)
      if (length(value) >= 2 && (first == "\"" || first == q) && substr(value, length(value)) == first)
        value = substr(value, 2, length(value) - 2)
      found = value
    }
    END { printf "%s", found }' "$file"
}

# Writes a new option file (mode 0600 from its first byte: mktemp makes it so,
# and the rename puts it in place whole).
brivola_write_option_file() {
  local host=$1 port=$2 user=$3 password=$4 database=$5 file dir tmp
  file=$(brivola_option_file)
  dir=${file%/*}
  (umask 077 && mkdir -p "$dir")
  tmp=$(mktemp "$dir/.my.cnf.XXXXXX")
  chmod 600 "$tmp"
  {
    echo "# The chat's local database, written by scripts/provision-db.sh."
    echo "[brivola]"
    echo "host=$host"
    echo "port=$port"
    echo "user=$user"
    echo "password=$password"
    echo "database=$database"
  } >"$tmp"
  mv -f "$tmp" "$file"
}
