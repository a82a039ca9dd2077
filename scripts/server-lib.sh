# Shared by the throw-away servers of the tests (pg-server, pg-standby,
# pgbouncer-server, mariadb-server, galera-cluster): each is run as root or
# as an ordinary user, in a private folder, on free ports of 127.0.0.1.

# server_usage COUNT NEEDED: without enough arguments, the script's own
# header (its usage lines) and exit 2.
server_usage() {
  (($1 >= $2)) && return 0
  sed -n '2,/^set /{/^set /d;s/^# \{0,1\}//;p}' "$0" >&2
  exit 2
}

# server_owner USER: as_owner runs a command as the server's own user when
# the script runs as root (a server refuses to run as root), else as it is.
server_owner() {
  as_owner=()
  if [[ $(id -u) -eq 0 ]]; then as_owner=(/usr/sbin/runuser -u "$1" --); fi
}

# server_folder DIR USER: creates DIR, owned by the server's user when run
# as root, with every folder above it open for that user to pass through.
server_folder() {
  mkdir -p "$1"
  if [[ $(id -u) -eq 0 ]]; then
    chown "$2" "$1"
    local p
    p=$(dirname "$(realpath "$1")")
    while [[ "$p" != / ]]; do chmod o+x "$p"; p=$(dirname "$p"); done
  fi
}

# new_password: a random password for the test login.
new_password() { head -c 18 /dev/urandom | base64 | tr -d '/+='; }

# candidate_ports: 41 ports in a row from a random start; the caller tries
# them in turn until its server listens on one.
candidate_ports() {
  local base=$((40000 + RANDOM % 20000))
  seq "$base" $((base + 40))
}
