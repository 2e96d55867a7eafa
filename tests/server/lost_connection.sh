#!/bin/sh
# The lost-connection suite on a server of its own, which it restarts:
# restarting the run's server would cut the suites running beside it.
# Fails (never skips) when the server cannot start.
#   lost_connection.sh <test program> <source dir> [test functions…]
set -e
PROGRAM="$1"
SOURCE="$2"
shift 2
. "$SOURCE/scripts/pgcluster.sh"
pg_cluster_start ''
export ZELVAR_PG_OWN_CLUSTER=1
"$PROGRAM" "$@"
