#!/bin/bash
# The time from a resource save to the game restarted with it, and from the
# host's "Game reloaded from" line to the new engine's first drawn frame (its
# screenshot, taken at frame 1), over a number of saves. A save here touches
# the file, so the cook and the restart run but no compile. Not run by the
# tests. Needs an X server:
#   xvfb-run -a zunt_native/benchmarks/reload_to_first_frame.sh \
#       build/examples/showcase/target/debug/zunt_native \
#       examples/showcase/res/fx/ring.dag.ron in_process 5
# The third argument is in_process or dylib (ZUNT_RUNTIME_MODE=dylib).
set -eu
host=$1 resource=$2 mode=$3 count=${4:-5}
work=$(mktemp -d /tmp/zunt-reload-frame-XXXXXX)
trap 'rm -rf "$work"' EXIT
shot=$work/frame.png log=$work/log.txt
if [ "$mode" = dylib ]; then export ZUNT_RUNTIME_MODE=dylib; fi
# Each log line with the time it arrived, in seconds.
ZUNT_ENABLE_HOT_RELOAD=1 ZUNT_SCREENSHOT=$shot ZUNT_SCREENSHOT_FRAME=1 "$host" \
    2> >(while IFS= read -r line; do echo "$(date +%s.%N) $line"; done > "$log") &
pid=$!
for _ in $(seq 600); do [ -f "$shot" ] && break; sleep 0.1; done
if [ ! -f "$shot" ]; then echo "no first frame" >&2; kill "$pid"; exit 1; fi
for _ in $(seq "$count"); do
    sleep 1.5
    shot_time=$(stat -c %.9Y "$shot")
    lines=$(wc -l < "$log")
    touch "$resource"
    saved=$(date +%s.%N)
    for _ in $(seq 1200); do [ "$(stat -c %.9Y "$shot")" != "$shot_time" ] && break; sleep 0.05; done
    sleep 0.3
    reloaded=$(tail -n +"$((lines + 1))" "$log" | grep -m1 "Game reloaded from" | cut -d' ' -f1)
    if [ -z "$reloaded" ]; then echo "no reload after the save" >&2; kill "$pid"; exit 1; fi
    framed=$(stat -c %.9Y "$shot")
    awk -v m="$mode" -v s="$saved" -v r="$reloaded" -v f="$framed" \
        'BEGIN { printf "%s: save to reloaded %.0f ms, reloaded to first new frame %.0f ms\n", m, (r - s) * 1000, (f - r) * 1000 }'
done
kill "$pid"
wait "$pid" 2>/dev/null || true
