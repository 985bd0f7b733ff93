#!/usr/bin/env python3
"""The regions target: `fc list --all-regions` over Function Compute's 20
regions within 6x one `fc list`.

usage: regions.py RUNS TOOL
Runs both commands alternately in the environment it is given (the latency
bench points it at the delaying relay, with a certificate for every
region's host) and compares the medians.
"""
import os
import statistics
import subprocess
import sys
import time


def wall(argv, env):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} exited with {done.returncode}: {done.stderr.decode(errors='replace')[-2000:]}")
    return elapsed, done.stdout.decode(errors="replace")


def main():
    runs, tool = int(sys.argv[1]), sys.argv[2]
    env = dict(os.environ)
    one, every = [], []
    regions = 0
    for _ in range(runs):
        one.append(wall([tool, "fc", "list"], env)[0])
        elapsed, out = wall([tool, "fc", "list", "--all-regions"], env)
        every.append(elapsed)
        regions = sum(1 for line in out.splitlines() if line.startswith("== region "))
    a, b = statistics.median(one) * 1000, statistics.median(every) * 1000
    ratio = b / a
    print(f"fc list {a:.0f} ms, fc list --all-regions ({regions} regions) {b:.0f} ms = {ratio:.2f}x, "
          f"target <= 6x: {'meets' if ratio <= 6 else 'MISSES'}")


if __name__ == "__main__":
    main()
