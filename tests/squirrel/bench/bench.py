#!/usr/bin/env python3
"""Times the Squirrel engine against lua5.4 on the same five algorithms.

Usage: bench.py SQRUN [--lua lua5.4] [--runs 3] [--only NAME ...]

Each workload exists as NAME.nut and NAME.lua beside this script and prints its result; both outputs must
agree. Reported: the best wall time of the runs, the time ratio engine/Lua, the peak resident memory
(from /usr/bin/time -v) and its ratio. Build sqrun without sanitizers (a release build) before timing.
A benchmark, not a test: nothing here is run by CTest.
"""
import argparse
import os
import re
import subprocess
import sys
import time

WORKLOADS = ["fib", "loops", "access", "strings", "methods"]
HERE = os.path.dirname(os.path.abspath(__file__))


def run_once(cmd):
    """Returns (wall seconds, peak RSS in KB, standard output)."""
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), proc.stderr))
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", proc.stderr)
    return wall, int(match.group(1)) if match else 0, proc.stdout


def measure(cmd, runs):
    best, peak, out = None, 0, None
    for _ in range(runs):
        wall, rss, text = run_once(cmd)
        best = wall if best is None else min(best, wall)
        peak = max(peak, rss)
        out = text
    return best, peak, out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sqrun")
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=WORKLOADS)
    args = parser.parse_args()

    print("%-9s %9s %9s %7s %10s %10s %7s" % ("workload", "sq s", "lua s", "time x", "sq KB", "lua KB", "mem x"))
    worst = 0.0
    for name in args.only:
        sq_time, sq_rss, sq_out = measure([args.sqrun, os.path.join(HERE, name + ".nut")], args.runs)
        lua_time, lua_rss, lua_out = measure([args.lua, os.path.join(HERE, name + ".lua")], args.runs)
        if sq_out.strip() != lua_out.strip():
            print("%s: outputs differ: sq %r, lua %r" % (name, sq_out.strip(), lua_out.strip()))
        ratio = sq_time / lua_time
        worst = max(worst, ratio)
        print("%-9s %9.3f %9.3f %7.2f %10d %10d %7.2f"
              % (name, sq_time, lua_time, ratio, sq_rss, lua_rss, sq_rss / max(lua_rss, 1)))
    print("worst time ratio: %.2f" % worst)


if __name__ == "__main__":
    main()
