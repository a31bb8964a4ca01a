#!/usr/bin/env bash
# A game against an installed engine: this build folder installed into a
# prefix of its own (cmake --install), the minimal example configured with
# find_package(Zunt) through CMAKE_PREFIX_PATH and its game library built.
# Then the build folder's package files copied elsewhere, as a moved build
# folder has them: configuring against them fails with a message that says
# the engine was moved and what to do.
#
#   installed_engine_test.sh <engine dir> <engine build dir> <build type> [<compile flags of that type>]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/game_test_common.sh" "$@"
work=$(mktemp -d "${TMPDIR:-/tmp}/zunt-installed-engine-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

cmake --install "$engine_build" --prefix "$work/prefix" >"$work/install.txt" 2>&1 ||
  { cat "$work/install.txt"; fail "install"; }
cp -r "$engine/examples/minimal" "$work/my_game"
start=$SECONDS
configure_game "$work/my_game" "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build "$work/build" --target minimal >"$work/build.txt" 2>&1 ||
  { tail -50 "$work/build.txt"; fail "build against the installed engine"; }
[ -f "$work/build/minimal/target/debug/data/libzunt_game.so" ] || fail "no game library"
echo "configured and built against the installed engine in $((SECONDS - start)) s"

mkdir "$work/moved"
cp "$engine_build/ZuntConfig.cmake" "$engine_build/ZuntTargets.cmake" "$work/moved/"
if cmake -S "$work/my_game" -B "$work/build_moved" -G Ninja -DZunt_DIR="$work/moved" \
  >"$work/moved.txt" 2>&1; then
  fail "a moved build folder was taken"
fi
grep -q "The engine's build folder was moved" "$work/moved.txt" ||
  { cat "$work/moved.txt"; fail "a moved build folder's message does not say so"; }
echo "passed"
