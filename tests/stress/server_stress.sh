#!/bin/sh
# The server stress on a cluster of its own, so that restarting its server
# touches no other suite of the run; fails (never skips) when the cluster
# cannot start.
#   server_stress.sh <zelvar_stress> <source dir>
set -e
STRESS="$1"
PGCLUSTER="$2/scripts/pgcluster.sh"
. "$PGCLUSTER"
pg_cluster_start ''
"$STRESS" --server --processes 8 --entries 500 --kills 16 --restart ". '$PGCLUSTER' && pg_cluster_restart"
