#!/bin/sh
# run_fuzzer.sh FUZZER SEED_DIR WORK_DIR
# Fuzzes for KELVANE_FUZZ_SECONDS (60 by default), starting from the seeds and from what
# earlier runs found (kept in WORK_DIR/corpus). Any crash, sanitizer report, leak, timeout
# or out-of-memory fails the run; the input that caused it is written to WORK_DIR/artifacts.
set -eu
fuzzer=$1
seeds=$2
work=$3
seconds=${KELVANE_FUZZ_SECONDS:-60}
mkdir -p "$work/corpus" "$work/artifacts"
exec "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
