#!/usr/bin/env python3
"""Alternating paired runs of two commands: A B A B ... The ratio A/B is taken
pair by pair, so a drift in machine speed cancels out. Prints one line with
the median ratio, its range, the peak resident memory of A (measured apart,
with GNU time, so the spawning interpreter's own memory is not counted), and
the verdict.

usage: pairs.py NAME TARGET_RATIO RUNS -- A_ARGS... -- B_ARGS... [--rss-limit-mib N]
"""
import os
import statistics
import sys
import time


def peak_rss_mib(argv, env):
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"pairs-rss-{os.getpid()}")
    run(["/usr/bin/time", "-f", "%M", "-o", out] + argv, env)
    with open(out) as f:
        kib = int(f.read().split()[-1])
    os.unlink(out)
    return kib / 1024.0


def run(argv, env):
    devnull = os.open(os.devnull, os.O_RDWR)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        import subprocess
        again = subprocess.run(argv, env=env, capture_output=True, text=True, errors="replace")
        sys.exit(f"{argv[0]} exited with {os.waitstatus_to_exitcode(status)}: {' '.join(argv)}\n"
                 f"(again: exit {again.returncode}) {again.stderr[-2000:]}")
    return elapsed


def main():
    args = sys.argv[1:]
    rss_limit = None
    if "--rss-limit-mib" in args:
        i = args.index("--rss-limit-mib")
        rss_limit = float(args[i + 1])
        del args[i:i + 2]
    name, target, runs = args[0], float(args[1]), int(args[2])
    rest = args[3:]
    assert rest[0] == "--"
    split = rest.index("--", 1)
    a, b = rest[1:split], rest[split + 1:]
    env = dict(os.environ)
    run(a, env), run(b, env)  # warm-up
    ratios = []
    for _ in range(runs):
        ta = run(a, env)
        tb = run(b, env)
        ratios.append(ta / tb)
    rss = peak_rss_mib(a, env)
    med = statistics.median(ratios)
    ok = med <= target and (rss_limit is None or rss <= rss_limit)
    rss_note = f", peak RSS {rss:.1f} MiB" + (f" (limit {rss_limit:g})" if rss_limit else "")
    print(f"{name:<34} {med:5.2f}x (min {min(ratios):.2f}, max {max(ratios):.2f}) target <= {target:g}x"
          f"{rss_note}: {'meets' if ok else 'MISSES'}")


if __name__ == "__main__":
    main()
