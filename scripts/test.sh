#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh              the normal build (build/)
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
set -euo pipefail

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_dir"
bash scripts/setup.sh

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DZUNT_SANITIZE=ON -DZUNT_BUILD_BENCHMARKS=OFF)
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
  export LSAN_OPTIONS="suppressions=$repo_dir/scripts/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
fi

if [ "${CI:-}" = "true" ]; then
  # CI machines may have two cores: the benchmarks (never run by the tests)
  # and the full debug information are left out there; the sanitizer build
  # keeps line tables, so its reports still name files and lines. Files are
  # compiled in batches (a unity build), which parses the shared headers once
  # a batch instead of once a file: every target's in the sanitizer build, the
  # tests' in the normal one, whose libraries are still compiled a file at a
  # time, so each is still checked to include what it uses.
  if [ "$build_dir" = build ]; then
    cmake_args+=(-DZUNT_BUILD_BENCHMARKS=OFF -DZUNT_UNITY_BUILD_TESTS=ON
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
  else
    cmake_args+=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON)
  fi
fi

cmake -S . -B "$build_dir" -G Ninja "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir"

# Keep Mesa's shader cache inside the build folder.
export MESA_SHADER_CACHE_DIR="$repo_dir/$build_dir/mesa-shader-cache"

run_ctest=(ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600)
if [ -z "${DISPLAY:-}" ]; then
  # Window tests need an X server: give them a virtual one.
  run_ctest=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${run_ctest[@]}")
fi
if ! "${run_ctest[@]}"; then
  # A CTest entry may be a whole test executable: name its failed cases too.
  log="$build_dir/Testing/Temporary/LastTest.log"
  if [ -f "$log" ] && grep -q '^\[  FAILED  \] [A-Za-z_]' "$log"; then
    echo "Failed test cases:"
    grep '^\[  FAILED  \] [A-Za-z_]' "$log" | sed 's/ ([0-9]* ms)$//' | sort -u
  fi
  exit 1
fi
