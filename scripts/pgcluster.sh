# Sourced by test.sh: a private, throwaway PostgreSQL cluster for one test run.
# pg_cluster_start [other exit commands] exports ZELVAR_PG_URI (TCP on
# 127.0.0.1, password through PGPASSWORD) and ZELVAR_PG_SOCKET_URI (the Unix
# socket in the cluster's folder), and sets the shell's exit trap to stop the
# server, remove the folder and run the other exit commands given.
# pg_cluster_restart restarts that server (for the stress test; it needs
# ZELVAR_PG_BIN and ZELVAR_PG_DIR, which pg_cluster_start exports).
# The tests' server does not flush to disk; ZELVAR_PG_FSYNC=on makes it do so
# as an office's server does (for benchmarks).

pg_cluster_bin()
{
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && { echo "$d"; return 0; }
  done
  d="$(dirname "$(command -v initdb 2>/dev/null || echo /nonexistent/initdb)")"
  [ -x "$d/initdb" ] && { echo "$d"; return 0; }
  return 1
}

# Runs a command as the cluster's owner: the server refuses to run as root.
pg_cluster_as_owner()
{
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

pg_cluster_stop()
{
  if [ -n "$ZELVAR_PG_DIR" ] && [ -d "$ZELVAR_PG_DIR" ]; then
    pg_cluster_as_owner "$ZELVAR_PG_BIN/pg_ctl" -D "$ZELVAR_PG_DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$ZELVAR_PG_DIR"
  fi
}

# Fast: the server rolls back the open transactions and comes back on the
# same port and socket, with the options it was started with.
pg_cluster_restart()
{
  pg_cluster_as_owner "$ZELVAR_PG_BIN/pg_ctl" -D "$ZELVAR_PG_DIR/data" -l "$ZELVAR_PG_DIR/server.log" \
    -m fast -w -t 60 restart >/dev/null
}

pg_cluster_start()
{
  ZELVAR_PG_BIN="$(pg_cluster_bin)" || { echo "PostgreSQL server programs not found" >&2; return 1; }
  ZELVAR_PG_DIR="$(mktemp -d /tmp/zelvar-pg.XXXXXX)"
  trap "pg_cluster_stop; $1" EXIT
  trap 'exit 130' INT TERM
  [ "$(id -u)" -eq 0 ] && chown nobody "$ZELVAR_PG_DIR"
  chmod 700 "$ZELVAR_PG_DIR"
  pg_cluster_as_owner "$ZELVAR_PG_BIN/initdb" -D "$ZELVAR_PG_DIR/data" -U zelvar -E UTF8 --no-locale \
    --auth-local=trust --auth-host=scram-sha-256 >"$ZELVAR_PG_DIR/initdb.log" 2>&1 \
    || { cat "$ZELVAR_PG_DIR/initdb.log" >&2; return 1; }
  # A free port: try a few; pg_ctl fails at once when one is taken.
  port=$(( 20000 + $$ % 20000 ))
  tries=0
  until pg_cluster_as_owner "$ZELVAR_PG_BIN/pg_ctl" -D "$ZELVAR_PG_DIR/data" -l "$ZELVAR_PG_DIR/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$ZELVAR_PG_DIR -c fsync=${ZELVAR_PG_FSYNC:-off} -c max_connections=200" \
      start >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -ge 10 ]; then
      cat "$ZELVAR_PG_DIR/server.log" >&2
      return 1
    fi
    port=$(( 20000 + (port + 7919) % 20000 ))
  done
  # The password goes in on standard input: it is on no command line and in no file.
  PGPASSWORD="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  echo "ALTER ROLE zelvar PASSWORD '$PGPASSWORD';" \
    | "$ZELVAR_PG_BIN/psql" -q -X -v ON_ERROR_STOP=1 -h "$ZELVAR_PG_DIR" -p "$port" -U zelvar -d postgres >/dev/null
  export PGPASSWORD ZELVAR_PG_BIN ZELVAR_PG_DIR
  export ZELVAR_PG_URI="postgresql://zelvar@127.0.0.1:$port/postgres"
  export ZELVAR_PG_SOCKET_URI="postgresql://zelvar@/postgres?host=$ZELVAR_PG_DIR&port=$port"
}
