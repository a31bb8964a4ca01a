#!/usr/bin/env python3
"""From a save to the new code on screen, with the real host and hot reload.

For each game (examples/minimal, examples/showcase) the script copies the
game's project into a work folder, configures and builds the copy against an
engine build folder (find_package(Zunt) with Zunt_DIR, as a game outside the
tree is), then, for each runtime mode (the default in-process one, and dylib),
starts the copy's zunt_native with hot reload on and makes N edits of the
game's source, one at a time. Each edit changes a number in the code to a
value no earlier run used and the game builds with ccache off, so no compiler
cache serves it. Per edit it prints:

  compile   the game's compile step(s), from the build's .ninja_log
  link      the game library's link step, from the same log
  launcher  the rest of the time from the save to the launcher's end: the
            host noticing the save, starting the launcher, the build tool's
            starts, the engine's runtime checked in its build folder, the
            library comparison
  swap      from the launcher's end to the first frame presented after the
            host's "Game reloaded from ..." line: the library copy,
            reload_game, the new game's start and its first frame
  total     from the save to that frame

and the median of each over the N edits, with the load average at start and
end. Frames are timed by preloading present_probe (startup/present_probe.cpp,
compiled here into the work folder), which notes the time of every present.

Run it on a machine as quiet as can be had, on four cores:

  zunt_native/benchmarks/hot_reload_timing.py --engine-build build --cores 12-15

(without DISPLAY it runs itself under xvfb-run). --games, --modes and --edits
choose what is measured; --work keeps the copies somewhere of your choosing
(a temporary folder, removed at the end, otherwise). Before-and-after figures:
run it once against each engine build folder.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
XVFB_ARGS = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"]
START_TIMEOUT_S = 300
EDIT_TIMEOUT_S = 300


def fail(message):
    sys.exit(f"hot_reload_timing: {message}")


def engine_source_dir(engine_build):
    cache = engine_build / "CMakeCache.txt"
    if not cache.is_file():
        fail(f"{engine_build} is not a configured engine build folder (no CMakeCache.txt)")
    for line in cache.read_text().splitlines():
        if line.startswith("CMAKE_HOME_DIRECTORY:"):
            return Path(line.split("=", 1)[1])
    fail(f"{cache} names no source folder")


# Each game: how its copy is made and which number an edit changes.
def copy_minimal(engine_src, engine_build, dest):
    shutil.copytree(engine_src / "examples" / "minimal", dest)


SHOWCASE_CMAKE = """cmake_minimum_required(VERSION 3.25)
project(showcase LANGUAGES C CXX)
set(CMAKE_CXX_STANDARD 23)
find_package(Zunt REQUIRED)
file(GLOB sources CONFIGURE_DEPENDS src/*.cpp)
zunt_add_game_project(showcase SOURCES ${sources})
"""


def copy_showcase(engine_src, engine_build, dest):
    source = engine_src / "examples" / "showcase"
    shutil.copytree(source / "src", dest / "src")
    shutil.copy(source / "Cargo.toml", dest / "Cargo.toml")
    # The resources as the engine's build made them (generated images and
    # sounds included), without what the cook made of them.
    built_res = engine_build / "examples" / "showcase" / "res"
    if not (built_res / "config.ini").is_file():
        fail(f"{built_res} holds no built showcase resources: build showcase_demo there first")
    shutil.copytree(built_res, dest / "res",
                    ignore=shutil.ignore_patterns(".*", "*.cooked_*"))
    (dest / "CMakeLists.txt").write_text(SHOWCASE_CMAKE)


GAMES = {
    "minimal": {
        "copy": copy_minimal,
        "source": "src/minimal.cpp",
        "pattern": re.compile(r"(\.roughness = )[0-9.]+(f)"),
    },
    "showcase": {
        "copy": copy_showcase,
        "source": "src/showcase.cpp",
        "pattern": re.compile(r"(constexpr glm::vec3 kPlasticRed\{0\.60f, 0\.05f, )[0-9.]+(f\})"),
    },
}


def unique_value():
    # A number no earlier edit of any run wrote: the clock in microseconds.
    return f"0.04{time.time_ns() // 1000 % 10**9:09d}"


def edit(path, pattern):
    text = path.read_text()
    changed, count = pattern.subn(lambda m: m.group(1) + unique_value() + m.group(2), text)
    if count != 1:
        fail(f"{path}: the number to edit was not found once ({count} times)")
    path.write_text(changed)


class NinjaLog:
    """The steps a build appended to .ninja_log since the last look."""

    def __init__(self, path):
        self.path = path
        self.offset = path.stat().st_size if path.exists() else 0

    def new_steps(self):
        if self.path.stat().st_size < self.offset:
            self.offset = 0  # the build tool compacted its log
        with open(self.path) as log:
            log.seek(self.offset)
            text = log.read()
            self.offset = log.tell()
        steps = []
        for line in text.splitlines():
            fields = line.split("\t")
            if len(fields) == 5 and fields[0].isdigit():
                steps.append((int(fields[0]), int(fields[1]), fields[3]))
        return steps


class Host:
    """A running zunt_native whose output lines are stamped as they come."""

    def __init__(self, executable, env, cores, log_path):
        command = [str(executable)]
        if cores:
            command = ["taskset", "-c", cores] + command
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            stamp = time.monotonic()
            self.log.write(f"{stamp:.3f} {line}")
            self.log.flush()
            with self.changed:
                self.lines.append((stamp, line.rstrip("\n")))
                self.changed.notify_all()
        with self.changed:
            self.lines.append((time.monotonic(), None))
            self.changed.notify_all()

    def wait_for(self, start_index, needles, timeout_s):
        """The first line from start_index on holding one of needles, as
        (index, stamp, needle). Fails when the host ends or time runs out."""
        deadline = time.monotonic() + timeout_s
        index = start_index
        with self.changed:
            while True:
                while index < len(self.lines):
                    stamp, line = self.lines[index]
                    if line is None:
                        fail("the host ended early; its output is in " + self.log.name)
                    for needle in needles:
                        if needle in line:
                            return index, stamp, needle
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    fail(f"no line with {needles} after {timeout_s} s; see {self.log.name}")
                self.changed.wait(left)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def present_stamps(path):
    if not path.exists():
        return []
    return [int(line) / 1e9 for line in path.read_text().split()]


def first_present_after(path, after_s, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        later = [stamp for stamp in present_stamps(path) if stamp > after_s]
        if later:
            return later[0]
        time.sleep(0.01)
    fail(f"no frame presented within {timeout_s} s after the reload")


def build_probe(work):
    probe = work / "libpresent_probe.so"
    subprocess.run(["c++", "-O2", "-shared", "-fPIC", "-o", str(probe),
                    str(HERE / "startup" / "present_probe.cpp"), "-ldl"], check=True)
    return probe


def measure_mode(game, mode, project, build, probe, args, work):
    name = game["name"]
    host_path = build / name / "target" / "debug" / "zunt_native"
    presents = work / f"{name}-{mode}-presents.txt"
    presents.unlink(missing_ok=True)
    env = dict(os.environ)
    env.update({
        "ZUNT_ENABLE_HOT_RELOAD": "1",
        "CCACHE_DISABLE": "1",
        "LD_PRELOAD": str(probe),
        "ZUNT_PRESENT_PROBE_FILE": str(presents),
        "ZUNT_PRESENT_PROBE_COUNT": "2000000000",
        "MESA_SHADER_CACHE_DIR": str(work / "mesa-shader-cache"),
    })
    env.pop("ZUNT_RUNTIME_MODE", None)
    if mode == "dylib":
        env["ZUNT_RUNTIME_MODE"] = "dylib"
    host = Host(host_path, env, args.cores, work / f"{name}-{mode}-output.txt")
    ninja_log = NinjaLog(build / ".ninja_log")
    source = project / game["source"]
    rows = []
    try:
        deadline = time.monotonic() + START_TIMEOUT_S
        while not present_stamps(presents):
            if host.process.poll() is not None or time.monotonic() > deadline:
                fail(f"{name} ({mode}) showed no frame; its output is in {host.log.name}")
            time.sleep(0.1)
        time.sleep(args.settle)
        for number in range(1, args.edits + 1):
            ninja_log.new_steps()
            index = len(host.lines)
            saved = time.monotonic()
            edit(source, game["pattern"])
            index, _, _ = host.wait_for(index, ["Sources changed, rebuilding"], EDIT_TIMEOUT_S)
            index, launcher_end, found = host.wait_for(
                index, ["ZuntLauncher: runtime library", "Hot reload failed"], EDIT_TIMEOUT_S)
            if found == "Hot reload failed":
                fail(f"{name} ({mode}) edit {number}: the reload failed; see {host.log.name}")
            index, reloaded, found = host.wait_for(
                index, ["Game reloaded from", "Hot reload failed"], EDIT_TIMEOUT_S)
            if found == "Hot reload failed":
                fail(f"{name} ({mode}) edit {number}: the reload failed; see {host.log.name}")
            shown = first_present_after(presents, reloaded, EDIT_TIMEOUT_S)
            steps = ninja_log.new_steps()
            compile_s = sum(end - start for start, end, target in steps
                            if target.endswith(".o")) / 1000
            link_s = sum(end - start for start, end, target in steps
                         if target.endswith("libzunt_game.so")) / 1000
            if compile_s == 0:
                fail(f"{name} ({mode}) edit {number}: the build compiled nothing")
            row = {
                "compile": compile_s,
                "link": link_s,
                "launcher": launcher_end - saved - compile_s - link_s,
                "swap": shown - launcher_end,
                "total": shown - saved,
            }
            rows.append(row)
            print(f"  {name:9} {mode:8} edit {number}: " +
                  "  ".join(f"{key} {value:6.2f}" for key, value in row.items()), flush=True)
            time.sleep(args.settle)
    finally:
        host.stop()
    return rows


def configure_and_build(name, project, build, engine_build, env, cores):
    """Configures and builds the copy; returns the seconds its game library's
    first build took (its compiles and link, nothing else)."""
    pinned = ["taskset", "-c", cores] if cores else []
    shutil.rmtree(build, ignore_errors=True)
    subprocess.run(["cmake", "-S", str(project), "-B", str(build), "-G", "Ninja",
                    f"-DZunt_DIR={engine_build}"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    start = time.monotonic()
    subprocess.run(pinned + ["cmake", "--build", str(build), "--target", name], check=True,
                   env=env, stdout=subprocess.DEVNULL)
    first_build_s = time.monotonic() - start
    subprocess.run(pinned + ["cmake", "--build", str(build), "--target", f"{name}_game"],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    return first_build_s


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine-build", type=Path, required=True,
                        help="the engine's build folder (built, with showcase_demo)")
    parser.add_argument("--games", default="minimal,showcase")
    parser.add_argument("--modes", default="default,dylib")
    parser.add_argument("--edits", type=int, default=5)
    parser.add_argument("--cores", default="", help="taskset's CPU list, e.g. 12-15")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds of frames before each edit")
    parser.add_argument("--work", type=Path, help="where the copies go")
    args = parser.parse_args()

    if not os.environ.get("DISPLAY"):
        os.execvp(XVFB_ARGS[0], XVFB_ARGS + [sys.executable] + sys.argv)

    engine_build = args.engine_build.resolve()
    engine_src = engine_source_dir(engine_build)
    work = args.work.resolve() if args.work else Path(tempfile.mkdtemp(prefix="zunt-hot-reload-"))
    work.mkdir(parents=True, exist_ok=True)
    env = dict(os.environ, CCACHE_DISABLE="1")
    probe = build_probe(work)
    load_before = os.getloadavg()
    print(f"engine build {engine_build} (sources {engine_src}); cores {args.cores or 'all'}; "
          f"load average {load_before[0]:.2f} {load_before[1]:.2f} {load_before[2]:.2f}",
          flush=True)

    summary = []
    for name in args.games.split(","):
        if name not in GAMES:
            fail(f"no game {name!r} (there are {', '.join(GAMES)})")
        game = dict(GAMES[name], name=name)
        project = work / name
        build = work / f"{name}-build"
        if not project.exists():
            game["copy"](engine_src, engine_build, project)
        first_build_s = configure_and_build(name, project, build, engine_build, env, args.cores)
        print(f"{name}: the game library's first build {first_build_s:.2f} s", flush=True)
        for mode in args.modes.split(","):
            rows = measure_mode(game, mode, project, build, probe, args, work)
            medians = {key: statistics.median(row[key] for row in rows) for key in rows[0]}
            summary.append((name, mode, medians))

    load_after = os.getloadavg()
    print(f"\nmedians of {args.edits} edits, seconds; load average at the end "
          f"{load_after[0]:.2f} {load_after[1]:.2f} {load_after[2]:.2f}")
    print(f"{'game':9} {'mode':8} {'compile':>8} {'link':>8} {'launcher':>8} {'swap':>8} "
          f"{'total':>8}")
    for name, mode, medians in summary:
        print(f"{name:9} {mode:8} " + " ".join(f"{value:8.2f}" for value in medians.values()))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
