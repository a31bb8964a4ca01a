#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs them.
#   scripts/fuzz.sh                   every target for 60 seconds
#   scripts/fuzz.sh engine_png 600    one target for ten minutes
#   scripts/fuzz.sh all 3             every target for 3 seconds (what CI runs)
# Each target runs in one process; ZUNT_FUZZ_PARALLEL of them at a time
# (default 2), and the build uses at most ZUNT_FUZZ_BUILD_JOBS cores (default
# 4). Every run starts from the seeds its target writes, the corpus earlier
# runs grew (build-fuzz/fuzz-runs/<target>/corpus) and the saved inputs of
# fuzz/regressions/<target>. Prints one line per target when it ends:
# executions, seconds, crashes (a crashing input is kept in the target's
# artifacts folder). Exits with 1 when any target crashed.
set -euo pipefail

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_dir"

which_target=${1:-all}
seconds=${2:-60}
parallel=${ZUNT_FUZZ_PARALLEL:-2}
cores=$(nproc)
build_jobs=${ZUNT_FUZZ_BUILD_JOBS:-$((cores < 4 ? cores : 4))}
build_dir=build-fuzz
runs_dir="$build_dir/fuzz-runs"

if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "fuzz: the time must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

# --fuzz: also the source of libspng, compiled instrumented.
bash scripts/setup.sh --fuzz

cmake_args=()
if [ "${CI:-}" = "true" ]; then
  # Line tables are enough for a crash's stack to name files and lines.
  cmake_args+=(-DZUNT_FUZZ_DEBUG_FLAGS=-gline-tables-only
    -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only)
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DZUNT_FUZZ=ON -DZUNT_BUILD_TESTS=OFF -DZUNT_BUILD_BENCHMARKS=OFF "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" --target zunt_fuzz_targets -j "$build_jobs"

mapfile -t all_targets < "$build_dir/fuzz/targets.txt"
targets=()
if [ "$which_target" = all ]; then
  targets=("${all_targets[@]}")
else
  for t in "${all_targets[@]}"; do
    if [ "$t" = "$which_target" ]; then targets=("$t"); fi
  done
  if [ "${#targets[@]}" -eq 0 ]; then
    echo "fuzz: no target '$which_target'; the targets are: ${all_targets[*]}" >&2
    exit 2
  fi
fi

# Runs one target and prints its line; the exit status says whether it crashed.
run_target() {
  local name=$1
  local dir="$runs_dir/$name"
  local program="$build_dir/fuzz/fuzz_$name"
  rm -rf "$dir/seeds" "$dir/artifacts"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if ! ZUNT_FUZZ_WRITE_SEEDS="$dir/seeds" "$program" >"$dir/log.txt" 2>&1; then
    printf '%-16s could not write its seeds: see %s\n' "$name" "$dir/log.txt"
    return 1
  fi
  local inputs=("$dir/corpus" "$dir/seeds")
  if [ -d "fuzz/regressions/$name" ]; then inputs+=("fuzz/regressions/$name"); fi
  local start end status=0
  start=$(date +%s.%N)
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "${inputs[@]}" \
    >"$dir/log.txt" 2>&1 || status=$?
  end=$(date +%s.%N)
  local executions crashes
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -n 1)
  crashes=$(find "$dir/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' \
    -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then
    crashes=1  # it ended without saving an input: the log says why
  fi
  printf '%-16s executions %10s  time %6.0f s  crashes %d\n' \
    "$name" "${executions:-?}" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" "$crashes"
  if [ "$crashes" -ne 0 ]; then
    printf '%-16s see %s and %s\n' "$name" "$dir/log.txt" "$dir/artifacts/"
    return 1
  fi
}

failed=0
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
