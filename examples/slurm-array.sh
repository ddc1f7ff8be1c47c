#!/bin/bash
# One input file collected by a Slurm job array: each task is one shard of the job, with the
# job's out-dir on a file system every node sees. ulvano and ULVANO_API_KEY come from the
# environment sbatch is run in (sbatch passes it on); the logs' folder must exist beforehand.
#
#   sbatch slurm-array.sh
#   ulvano batch /shared/calls.jsonl --out-dir /shared/run --report --items /shared/items.jsonl
#
# --max-spend is the whole job's: each of the 4 tasks holds to a quarter of it. To resume after a
# task was cancelled, failed or ran out of time, submit the same script again, whole: each task
# reads its shard's ledger in /shared/run/shard-K-of-4/ first, the shards that are done end at
# once, the others go on where they stopped, and no call is paid for twice. A part of the array
# (--array=1) is an array of its own, of another count, which the out-dir refuses.
#SBATCH --job-name=ulvano-collect
#SBATCH --array=0-3
#SBATCH --output=/shared/logs/%A_%a.out
exec ulvano batch /shared/calls.jsonl --shard auto --out-dir /shared/run --max-spend 20000 --quiet
