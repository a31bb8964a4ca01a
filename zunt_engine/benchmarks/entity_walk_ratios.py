#!/usr/bin/env python3
"""Engine-to-hand ratios of the entity walk, from one run of
zunt_engine_benchmarks with interleaved repetitions.

For each size and number of components it prints the per-entity cost of
BM_EngineUpdate (its time minus that of BM_EngineUpdateEmpty with the same
game systems) over BM_PlainArrays', from the minima and from the medians of
the repetitions, and the plain ratio of the two frames. Run it on two reserved cores, for example:

    taskset -c 2,3 zunt_engine/benchmarks/entity_walk_ratios.py \\
        build/zunt_engine/benchmarks/zunt_engine_benchmarks --repetitions 15
"""
import argparse
import json
import statistics
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("benchmarks", help="path of zunt_engine_benchmarks")
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--sizes", default="10000,100000")
    parser.add_argument("--components", default="1,3")
    parser.add_argument("--min-time", default="0.05", help="seconds per repetition")
    args = parser.parse_args()

    sizes = args.sizes.split(",")
    works = args.components.split(",")
    cases = "|".join(f"{n}/{w}" for n in sizes for w in works)
    empties = "|".join(works)
    pattern = (f"^(BM_EngineUpdate|BM_PlainArrays)/({cases})$"
               f"|^BM_EngineUpdateEmpty/({empties})$")
    run = subprocess.run(
        [args.benchmarks, f"--benchmark_filter={pattern}",
         f"--benchmark_repetitions={args.repetitions}",
         "--benchmark_enable_random_interleaving=true",
         f"--benchmark_min_time={args.min_time}",
         "--benchmark_report_aggregates_only=false", "--benchmark_format=json"],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    times = {}
    for item in json.loads(run.stdout)["benchmarks"]:
        if item.get("run_type") != "iteration":
            continue
        times.setdefault(item["run_name"], []).append(item["real_time"])

    for w in works:
        empty = times[f"BM_EngineUpdateEmpty/{w}"]
        print(f"empty frame, {w} walked: min {min(empty):.1f}, "
              f"median {statistics.median(empty):.1f} ({len(empty)} repetitions)")
    print(f"{'entities':>9} {'walked':>6} {'per entity min':>15} {'median':>7} "
          f"{'frame min':>10} {'median':>7}")
    for n in sizes:
        for w in works:
            empty = times[f"BM_EngineUpdateEmpty/{w}"]
            engine = times[f"BM_EngineUpdate/{n}/{w}"]
            hand = times[f"BM_PlainArrays/{n}/{w}"]
            per_min = (min(engine) - min(empty)) / min(hand)
            per_median = (statistics.median(engine) - statistics.median(empty)) / \
                statistics.median(hand)
            print(f"{n:>9} {w:>6} {per_min:>15.2f} {per_median:>7.2f} "
                  f"{min(engine) / min(hand):>10.2f} "
                  f"{statistics.median(engine) / statistics.median(hand):>7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
