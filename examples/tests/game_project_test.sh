#!/usr/bin/env bash
# A game as a newcomer makes one: the minimal example copied into a folder
# outside the engine's tree, configured with find_package(Zunt) against the
# engine's build folder (its libraries and tools are linked, not built
# again), built, and run under a virtual X server of its own until it writes
# a screenshot whose middle (the cube) is orange; a Space press sent with
# xdotool reaches its system, which logs it; with hot reload on, an edit of
# the game's source is built and swapped in while it runs, a model added to
# and renamed in the game's res/ reaches the build's copy, saves that change
# nothing build and cook nothing, and an engine edit links the game again;
# SIGTERM ends it with status 0.
#
#   game_project_test.sh <engine dir> <engine build dir> <build type> [<compile flags of that type>]
set -euo pipefail

if [ -z "${ZUNT_GAME_TEST_UNDER_XVFB:-}" ]; then
  # Its own X server, so that no other test's window lies over the game's.
  export ZUNT_GAME_TEST_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$@"
fi

source "$(dirname "${BASH_SOURCE[0]}")/game_test_common.sh" "$@"
work=$(mktemp -d "${TMPDIR:-/tmp}/zunt-game-project-XXXXXX")
host_pid=""
engine_file=""
cleanup() {
  if [ -n "$host_pid" ]; then kill -KILL "$host_pid" 2>/dev/null || true; fi
  # The engine file edited below gets its bytes and time back.
  if [ -n "$engine_file" ]; then cp -p "$work/engine_file.orig" "$engine_file"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  [ -f "$work/output.txt" ] && { echo "--- the game's output:" >&2; cat "$work/output.txt" >&2; }
  exit 1
}

cp -r "$engine/examples/minimal" "$work/my_game"
echo "configuring $work/my_game against the engine built in $engine_build"
start=$SECONDS
configure_game "$work/my_game" "$work/build" -DZunt_DIR="$engine_build"
cmake --build "$work/build" >"$work/build.txt" 2>&1 || { tail -50 "$work/build.txt"; fail "build"; }
echo "configured and built in $((SECONDS - start)) s"
# The engine's libraries are linked as they are: none is built again.
if grep -q "Linking CXX static library" "$work/build.txt"; then
  grep "Linking CXX static library" "$work/build.txt" | head -5
  fail "the game's build built the engine again"
fi
# Its files start from the game API the engine's build precompiled, which the
# compiler took (it warns when it cannot), instead of one of its own.
grep -qF -- "-include $engine_build/zunt_runtime/CMakeFiles/zunt_game_header.dir/cmake_pch.hxx" \
  "$work/build/build.ninja" || fail "the game does not use the engine's precompiled game API"
if grep -qE "zunt_game_header|Winvalid-pch" "$work/build.txt"; then
  grep -E "zunt_game_header|Winvalid-pch" "$work/build.txt" | head -5
  fail "the game's build precompiled the game API again, or the compiler refused the engine's"
fi
host="$work/build/minimal/target/debug/zunt_native"
[ -x "$host" ] || fail "no host at $host"
# Configured as the guide's commands do, with no build type, the game is
# built as the engine is.
cmake -S "$work/my_game" -B "$work/build-default" -G Ninja -DZunt_DIR="$engine_build" \
  >"$work/configure-default.txt" 2>&1 || { cat "$work/configure-default.txt"; fail "configure without a build type"; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$work/build-default/CMakeCache.txt" ||
  fail "a game configured without a build type is not RelWithDebInfo"

shot="$work/minimal.png"
ZUNT_SCREENSHOT="$shot" ZUNT_SCREENSHOT_FRAME=5 MESA_SHADER_CACHE_DIR="$work/mesa-shader-cache" \
  ZUNT_ENABLE_HOT_RELOAD=1 "$host" >"$work/output.txt" 2>&1 &
host_pid=$!

# The screenshot, once it reads as a whole PNG: its brightness spread.
spread=""
for _ in $(seq 1 900); do
  if spread=$(convert "$shot" -colorspace Gray -format '%[fx:standard_deviation]' info: 2>/dev/null); then
    break
  fi
  kill -0 "$host_pid" 2>/dev/null || fail "the game ended before its screenshot"
  sleep 0.2
done
[ -n "$spread" ] || fail "no screenshot after 180 s"
echo "screenshot: brightness spread $spread"
awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "the screenshot is one flat colour"

# The cube fills the middle of the picture: orange there, red well above
# green and green well above blue, not the pale cream of an overlit scene.
centre=$(convert "$shot" -gravity center -crop 16x16+0+0 +repage -resize 1x1\! \
  -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
echo "screenshot: the cube's colour (red green blue) $centre"
read -r red green blue <<<"$centre"
awk -v r="$red" -v g="$green" -v b="$blue" \
  'BEGIN { exit !(r >= 100 && g >= 0.15 * r && g <= 0.7 * r && b <= 0.6 * g) }' ||
  fail "the cube is not orange: red green blue $centre"

# No window manager runs under Xvfb: focus the window directly, then press
# Space; a lost press is tried again.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Minimal$' | head -n 1) ||
  fail "no window named Minimal"
# Presses Space until the game prints $1 (tries $2 times, 10 s each).
press_space_until() {
  for _ in $(seq 1 "$2"); do
    xdotool windowfocus --sync "$window" key space
    for _ in $(seq 1 50); do
      if grep -q "$1" "$work/output.txt"; then return 0; fi
      kill -0 "$host_pid" 2>/dev/null || fail "the game ended while waiting for \"$1\""
      sleep 0.2
    done
  done
  return 1
}
press_space_until "the cube turns the other way" 3 || fail "the Space press did not reach the game"
echo "Space reached the game's system"

# Hot reload: the edited game is built by the build launcher (in the game's
# build folder) and replaces the running one.
start=$SECONDS
sed -i 's/the cube turns the other way/the cube turns back, hot reloaded/' "$work/my_game/src/minimal.cpp"
press_space_until "the cube turns back, hot reloaded" 40 ||
  fail "the edited game was not swapped in within $((SECONDS - start)) s"
echo "the edited game was swapped in after $((SECONDS - start)) s"
# Its engine's build had nothing to do, and said nothing.
if grep -q "Building the runtime in the engine's build folder" "$work/output.txt"; then
  fail "the engine's build that had nothing to do was reported"
fi

# Waits until the command $1 succeeds (tries for $2 seconds).
wait_until() {
  for _ in $(seq 1 $(($2 * 5))); do
    if eval "$1"; then return 0; fi
    kill -0 "$host_pid" 2>/dev/null || fail "the game ended while waiting for: $1"
    sleep 0.2
  done
  return 1
}

# The game's own res/ is watched: a model added there is copied into the
# build's copy and cooked; renamed, its copy and cooked file leave the
# build's copy, so no game loads it from there.
own_models="$work/my_game/res/models"
build_models="$work/build/minimal/res/models"
cp "$own_models/cube.obj" "$own_models/box.obj"
wait_until '[ -f "$build_models/box.cooked_mesh" ]' 60 ||
  fail "a model added to the game's res/ was not cooked into $build_models"
mv "$own_models/box.obj" "$own_models/crate.obj"
wait_until '[ -f "$build_models/crate.cooked_mesh" ] && [ ! -e "$build_models/box.obj" ] &&
  [ ! -e "$build_models/box.cooked_mesh" ]' 60 ||
  fail "a model renamed in the game's res/ left $(ls "$build_models")"
echo "a model added to and renamed in the game's res/ reached the build's copy"

# Saved without a change, a source and a resource of the game's build
# nothing and cook nothing.
steps() { grep -c -e "Sources changed, rebuilding" -e "Resources changed, cooking" "$work/output.txt"; }
steps_before=$(steps)
touch "$work/my_game/src/minimal.cpp" "$own_models/cube.obj"
sleep 1
[ "$(steps)" -eq "$steps_before" ] || fail "saves that changed nothing started a build or a cook"
echo "saves that changed nothing built and cooked nothing"

# An engine edit rebuilds the engine, and the game, which carries a copy of
# the engine's code, is linked again. (A comment is added at the end of an
# engine file; the file gets its bytes and time back when the test ends.)
lines=$(wc -l <"$work/output.txt")
builds=$(grep -c "ZuntLauncher: game library" "$work/output.txt")
cp -p "$engine/zunt_core/src/debug_text.cpp" "$work/engine_file.orig"
engine_file="$engine/zunt_core/src/debug_text.cpp"
echo "// edited by game_project_test.sh" >>"$engine_file"
wait_until '[ "$(grep -c "ZuntLauncher: game library" "$work/output.txt")" -gt "$builds" ]' 300 ||
  fail "no build after an engine edit"
tail -n +"$((lines + 1))" "$work/output.txt" | grep -q "Linking CXX shared library .*libzunt_game.so" ||
  fail "the game was not linked again after an engine edit"
echo "an engine edit linked the game again"

kill -TERM "$host_pid"
status=0
wait "$host_pid" || status=$?
host_pid=""
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
echo "passed"
