#!/usr/bin/env python3
"""Times the Squirrel engine against lua5.4 on the same six algorithms, or counts its instructions.

Usage: bench.py SQRUN [--lua lua5.4] [--runs 3] [--only NAME ...]
       bench.py SQRUN --callgrind [--baseline OTHER_SQRUN] [--only NAME ...]

Each workload exists as NAME.nut and NAME.lua beside this script and prints its result; both outputs must
agree. Reported: the best wall time of the runs, the time ratio engine/Lua, the peak resident memory
(from /usr/bin/time -v) and its ratio. Build sqrun without sanitizers (a release build) before timing.

With --callgrind each workload runs once under valgrind's callgrind, which reports the instructions
executed (Ir): a count that barely moves from run to run and does not depend on the machine's load, so two
builds of sqrun compare closely. --baseline runs a second sqrun the same way (its output must agree) and
gives the ratio SQRUN/OTHER_SQRUN. A workload takes about a second natively and under a minute in callgrind.
A benchmark, not a test: nothing here is run by CTest.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

WORKLOADS = ["fib", "loops", "access", "strings", "methods", "foreach"]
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


def instructions(sqrun, script):
    """Returns (instructions executed, standard output) of one run under callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + os.path.join(tmp, "out"),
                               sqrun, script], capture_output=True, text=True)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s %s\n%s" % (proc.returncode, sqrun, script, proc.stderr))
    match = re.search(r"Collected : (\d+)", proc.stderr)
    if not match:
        sys.exit("no instruction count from callgrind:\n" + proc.stderr)
    return int(match.group(1)), proc.stdout


def count_instructions(args):
    print("%-9s %15s %15s %7s" % ("workload", "Ir", "baseline Ir", "ratio"))
    for name in args.only:
        script = os.path.join(HERE, name + ".nut")
        ir, out = instructions(args.sqrun, script)
        if not args.baseline:
            print("%-9s %15d" % (name, ir))
            continue
        base_ir, base_out = instructions(args.baseline, script)
        if out.strip() != base_out.strip():
            print("%s: outputs differ: %r, baseline %r" % (name, out.strip(), base_out.strip()))
        print("%-9s %15d %15d %7.4f" % (name, ir, base_ir, ir / base_ir))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sqrun")
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", nargs="*", default=WORKLOADS)
    parser.add_argument("--callgrind", action="store_true", help="count instructions instead of timing")
    parser.add_argument("--baseline", help="with --callgrind: another sqrun to compare with")
    args = parser.parse_args()
    if args.baseline and not args.callgrind:
        parser.error("--baseline needs --callgrind")
    if args.callgrind:
        count_instructions(args)
        return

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
