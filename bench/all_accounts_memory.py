#!/usr/bin/env python3
"""Peak memory of every account at once: `call sts GetCallerIdentity
--all-accounts` over 12 accounts whose answers are 30 MiB each, against one
account's run of the same command (`--account account-0`).

usage: all_accounts_memory.py TOOL OUT   (OUT holds tls/ from setup.sh)

Each figure is GNU time's maximum resident set size (%M): the largest of the
process and every descendant it waited for, so for --all-accounts it is the
larger of the parent and any one account's run. Target: at most 2x one
account's. Beside it, sampled from /proc every 5 ms in a second run: the
parent's own peak (VmHWM) and the largest sum of every process's resident
size at one moment. The text form and --json are both measured; the exit
status and the size of the output are checked, so a run that failed cannot
pass.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

TOOL, OUT = sys.argv[1], sys.argv[2]
ACCOUNTS = 12
ANSWER_MIB = 30
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def answer():
    # Many small records, as a real listing is: the parse and the pretty
    # printing cost what they cost on a real answer. Flat ones, so the
    # printed form (about 1.3x) stays under the 64 MiB an account may write.
    items, size = [], 0
    i = 0
    while size < ANSWER_MIB * 1024 * 1024 - 256:
        item = {"Id": f"item-{i:08d}", "Description": f"resource {i:08d} of the benchmark listing, "
                "in region ap-southeast-1, tagged alpha and beta"}
        items.append(item)
        size += len(json.dumps(item, separators=(",", ":"))) + 1
        i += 1
    return json.dumps({"RequestId": "r", "AccountId": "1234567890", "Items": items}, separators=(",", ":"))


def peak_kib(argv, env, out_path):
    rss = out_path + ".rss"
    with open(out_path, "wb") as out:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss] + argv, env=env, stdout=out,
                              stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv[1:])} exited with {done.returncode}: {done.stderr.decode(errors='replace')[-2000:]}")
    return int(open(rss).read().split()[-1])


def status_kib(pid, field):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def children_of(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            found += [int(c) for c in open(f"/proc/{pid}/task/{task}/children").read().split()]
    except OSError:
        pass
    return found


def sampled_kib(argv, env, out_path):
    """The parent's own peak (its VmHWM, read every 5 ms until it exits) and
    the largest sum of the resident sizes of the parent and its children seen
    at one sample."""
    with open(out_path, "wb") as out:
        run = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.DEVNULL)
        own = tree = 0
        while run.poll() is None:
            own = max(own, status_kib(run.pid, "VmHWM"))
            tree = max(tree, status_kib(run.pid, "VmRSS") + sum(status_kib(c, "VmRSS") for c in children_of(run.pid)))
            time.sleep(0.005)
    if run.returncode != 0:
        sys.exit(f"{' '.join(argv[1:])} exited with {run.returncode}")
    return own, tree


def main():
    work = tempfile.mkdtemp(prefix="all-accounts-", dir=OUT)
    body = answer()
    script = os.path.join(work, "script.json")
    route = {"action": "GetCallerIdentity",
             "responses": [{"status": 200, "headers": [["Content-Type", "application/json"]], "body": body}]}
    with open(script, "w") as f:
        json.dump({"routes": [route]}, f)
    del body
    port_file = os.path.join(work, "port")
    mock = subprocess.Popen([sys.executable, os.path.join(ROOT, "modules/alicloud/tests/mock_server.py"),
                             "--cert", os.path.join(OUT, "tls/server.pem"), "--key", os.path.join(OUT, "tls/server.key"),
                             "--script", script, "--log", "/dev/null", "--port-file", port_file,
                             "--max-seconds", "900"], stderr=open(os.path.join(work, "mock.err"), "w"))
    try:
        for _ in range(400):
            if os.path.exists(port_file) and os.path.getsize(port_file) > 0:
                break
            time.sleep(0.05)
        port = open(port_file).read().strip()
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, ".velmo/config"))
        os.makedirs(os.path.join(home, ".aliyun"))
        accounts = [{"name": f"account-{i}", "aliyun_profile": "bench", "region": "ap-southeast-1"}
                    for i in range(ACCOUNTS)]
        with open(os.path.join(home, ".velmo/config/alicloud-accounts.json"), "w") as f:
            json.dump({"accounts": accounts}, f)
        with open(os.path.join(home, ".aliyun/config.json"), "w") as f:
            json.dump({"current": "bench", "profiles": [
                {"name": "bench", "mode": "AK", "region_id": "ap-southeast-1", "access_key_id": "AKIDbench",
                 "access_key_secret": "bench-secret"}]}, f)
        env = dict(os.environ, HOME=home, VELMO_ALICLOUD_CA_FILE=os.path.join(OUT, "tls/ca.pem"),
                   VELMO_ALICLOUD_API_DOMAIN=f"test.localhost:{port}")
        for name in ("VELMO_HOME", "VELMO_SECRETS_CONFIG", "VELMO_ALICLOUD_LOG", "SPDLOG_LEVEL"):
            env.pop(name, None)
        out = os.path.join(work, "out")
        for form, extra in (("text", []), ("--json", ["--json"])):
            call = [TOOL, "call", "sts", "GetCallerIdentity"] + extra
            one = peak_kib(call + ["--account", "account-0"], env, out)
            one_size = os.path.getsize(out)
            every = peak_kib(call + ["--all-accounts"], env, out)
            every_size = os.path.getsize(out)
            if every_size < ACCOUNTS * one_size:
                sys.exit(f"--all-accounts ({form}) wrote {every_size} bytes, less than {ACCOUNTS} x {one_size}")
            own, tree = sampled_kib(call + ["--all-accounts"], env, out)
            ratio = every / one
            print(f"--all-accounts ({form}), {ACCOUNTS} accounts x {ANSWER_MIB} MiB answers: peak RSS "
                  f"{every / 1024:.1f} MiB, one account {one / 1024:.1f} MiB = {ratio:.2f}x, target <= 2x: "
                  f"{'meets' if ratio <= 2 else 'MISSES'}; {every_size / 1048576:.0f} MiB written; "
                  f"the parent alone {own / 1024:.1f} MiB, all processes at once {tree / 1024:.1f} MiB (sampled)")
    finally:
        mock.kill()
        mock.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
