# Sourced by the game project tests with their arguments,
#   <engine dir> <engine build dir> <build type> [<compile flags of that type>]
# which it sets as $engine, $engine_build, $build_type and $compile_flags.
# configure_game <source> <build> <cmake arguments...> then configures a game
# as the engine was built; on failure it prints CMake's output and calls the
# test's fail.
engine=$1
engine_build=$2
build_type=$3
compile_flags=${4:-}

configure_game() {
  local source=$1 build=$2
  shift 2
  local flags=()
  if [ -n "${compile_flags:-}" ]; then
    flags=("-DCMAKE_CXX_FLAGS_${build_type^^}=$compile_flags"
      "-DCMAKE_C_FLAGS_${build_type^^}=$compile_flags")
  fi
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${flags[@]}" "$@" \
    >"$build.configure.txt" 2>&1 || { cat "$build.configure.txt"; fail "configure $source in $build"; }
}
