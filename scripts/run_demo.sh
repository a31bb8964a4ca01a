#!/usr/bin/env bash
# Installs what is missing, builds the showcase demo (in build/, beside the
# tests) and runs it.
#   With a display: in a window, until it is closed.
#   Without one: under a virtual X server (Xvfb) for a few frames; writes a
#   screenshot to build/showcase.png, ends the demo with SIGTERM and checks
#   that it closed cleanly.
# Extra variables pass through, e.g. ZUNT_RUNTIME_MODE=dylib to load the
# runtime as a shared library, or ZUNT_SCREENSHOT_FRAME=30 for a later frame.
set -euo pipefail

repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo_dir"
bash scripts/setup.sh

build_dir=build
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target showcase_demo

demo="$repo_dir/$build_dir/examples/showcase/target/debug/zunt_native"
# Keep Mesa's shader cache inside the build folder.
export MESA_SHADER_CACHE_DIR="$repo_dir/$build_dir/mesa-shader-cache"

if [ -n "${DISPLAY:-}" ]; then
  exec "$demo"
fi

screenshot="$repo_dir/$build_dir/showcase.png"
export ZUNT_SCREENSHOT="$screenshot"
export ZUNT_SCREENSHOT_FRAME="${ZUNT_SCREENSHOT_FRAME:-12}"
rm -f "$screenshot"

# Runs inside xvfb-run (given the demo as $1): starts the demo, waits for the
# screenshot (at most two minutes), lets it draw a moment longer, then asks it
# to close and gives its exit status.
run_headless='
  "$1" &
  pid=$!
  waited=0
  while [ ! -s "$ZUNT_SCREENSHOT" ] && kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 1200 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1
  kill -TERM "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  exit "$status"
'

echo "run_demo: no DISPLAY; running the demo under Xvfb until frame $ZUNT_SCREENSHOT_FRAME is captured"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$run_headless" run_headless "$demo" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run_demo: the demo ended with status $status" >&2
  exit 1
fi
if [ ! -s "$screenshot" ]; then
  echo "run_demo: no screenshot was written" >&2
  exit 1
fi
echo "run_demo: the demo closed cleanly; screenshot of frame $ZUNT_SCREENSHOT_FRAME: $screenshot"
