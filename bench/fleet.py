#!/usr/bin/env python3
"""The fleet targets: `__complete` within 10 ms (median), and
`fc list --all-accounts` over four accounts within 1.5x one `fc list`.

usage: fleet.py complete RUNS TOOL
       fleet.py accounts RUNS TOOL HOME4
The second runs both commands alternately in the environment it is given (the
latency bench points it at the delaying relay) and compares the medians;
`HOME4` is a home whose accounts file names four accounts with a profile.
"""
import os
import statistics
import subprocess
import sys
import time


def wall(argv, env):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} exited with {done.returncode}: {done.stderr.decode(errors='replace')[-2000:]}")
    return elapsed


def main():
    kind, runs, tool = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    env = dict(os.environ)
    if kind == "complete":
        cases = [["__complete", "fc", "list", "--profile", ""], ["__complete", "status", "--account", ""],
                 ["__complete", "call", "sts", "X", "--region", ""]]
        for words in cases:
            wall([tool] + words, env)  # warm the page cache
            median = statistics.median(wall([tool] + words, env) for _ in range(runs)) * 1000
            verdict = "meets" if median <= 10 else "MISSES"
            print(f"{' '.join(words):<40} median {median:6.2f} ms, target <= 10 ms: {verdict}")
        return
    home4 = sys.argv[4]
    one, every = [], []
    fleet_env = dict(env, HOME=home4)
    for _ in range(runs):
        one.append(wall([tool, "fc", "list"], env))
        every.append(wall([tool, "fc", "list", "--all-accounts"], fleet_env))
    a, b = statistics.median(one) * 1000, statistics.median(every) * 1000
    ratio = b / a
    print(f"fc list {a:.0f} ms, fc list --all-accounts (4 accounts) {b:.0f} ms = {ratio:.2f}x, "
          f"target <= 1.5x: {'meets' if ratio <= 1.5 else 'MISSES'}")


if __name__ == "__main__":
    main()
