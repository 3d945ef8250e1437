#!/usr/bin/env bash
# Joins the shards' folders OUT/shards/* into OUT, once every task of the array has succeeded
# (examples/slurm/submit makes this job depend on the array with afterok). The shards' folders
# are removed once their files are joined.
#SBATCH --job-name=zephor-merge
#SBATCH --ntasks=1
set -euo pipefail
: "${ZEPHOR:?}" "${OUT:?}"
"$ZEPHOR" merge "$OUT"/shards/* --output "$OUT"
rm -rf "$OUT/shards"
