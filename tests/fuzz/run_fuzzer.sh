#!/bin/sh
# run_fuzzer.sh fixed RUNS FUZZER SEED_DIR WORK_DIR
#   What ctest runs: RUNS inputs from a fixed seed, starting from the seeds alone, so the same
#   commit gets the same verdict on every run. WORK_DIR starts empty. The seeds go in name
#   order (a folder's listing order differs between file systems and would steer the
#   mutations), and every path the fuzzer sees is the same short one wherever the tree is
#   checked out, since the lengths of its strings move where the fuzzed code's memory lies.
# run_fuzzer.sh random SECONDS FUZZER SEED_DIR WORK_DIR
#   What tools/fuzz runs: SECONDS of fuzzing from a fresh seed, starting from the seeds and
#   from what earlier runs found (kept in WORK_DIR/corpus).
# Any crash, sanitizer report, leak, timeout or out-of-memory fails the run; the input that
# caused it is written to WORK_DIR/artifacts, and the fuzzer with that file as its argument
# runs it again.
set -eu
mode=$1
amount=$2
fuzzer=$3
seeds=$4
work=$5
case "$mode" in
  fixed)
    rm -rf "${work:?}"
    mkdir -p "$work/corpus" "$work/artifacts" "$work/seeds"
    find "$seeds" -maxdepth 1 -type f -exec cp {} "$work/seeds/" \;
    ln -s "$(realpath "$fuzzer")" "$work/fuzzer"
    echo "run_fuzzer.sh: in $work"
    cd "$work"
    fuzzer=./fuzzer
    work=.
    # The fuzzer takes the list comma-separated, so a seed's name must have no comma.
    if find seeds -name '*,*' | grep -q .; then
      echo "run_fuzzer.sh: a seed in $seeds has a comma in its name" >&2
      exit 2
    fi
    inputs=$(find seeds -type f | LC_ALL=C sort | paste -sd, -)
    set -- -seed=1 -runs="$amount" -reload=0 -seed_inputs="$inputs" corpus
    ;;
  random)
    mkdir -p "$work/corpus" "$work/artifacts"
    set -- -max_total_time="$amount" "$work/corpus" "$seeds"
    ;;
  *)
    echo "run_fuzzer.sh: the mode is fixed or random, not $mode" >&2
    exit 2
    ;;
esac
exec "$fuzzer" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@"
