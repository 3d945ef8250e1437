#!/usr/bin/env bash
# One shard of a run per task of a Slurm job array: task I of N runs shard I/N of the chain into
# a folder of its own. Submitted by examples/slurm/submit, which sets:
#   ZEPHOR      the zephor program
#   CHAIN       the chain file
#   OUT         the run's output folder; the shards write OUT/shards/I
#   ZEPHOR_ARGS further arguments of "zephor run" (settings, event count), may be empty
#SBATCH --job-name=zephor-shards
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail
: "${ZEPHOR:?}" "${CHAIN:?}" "${OUT:?}"
index=${SLURM_ARRAY_TASK_ID:?this script runs as a task of a job array}
count=${SLURM_ARRAY_TASK_COUNT:?}
# shellcheck disable=SC2086  # ZEPHOR_ARGS holds several words
exec "$ZEPHOR" run "$CHAIN" --quiet --shard "$index/$count" --output "$OUT/shards/$index" ${ZEPHOR_ARGS:-}
