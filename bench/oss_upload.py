#!/usr/bin/env python3
"""fc create --via-oss against the loopback mock's object storage.

  oss_upload.py run TOOL OUT             300 MiB archive: peak memory, and time next to `curl -T`
                                         (and next to curl sending it as four files at once)
  oss_upload.py latency TOOL OUT DELAY   72 MiB in parts through the relay, next to the same parts
                                         sent one after another on one connection

In `run` the mock keeps to one core and the senders to another (taskset), as
when the server is another machine. In `latency` the parts are timed by the
mock's clock, from the first part's head to the last part's body, for the
tool and for the parts one after another alike; the whole command is shown
beside it.

Sourced settings come from bench/setup.sh (HOME, the CA, the profile): this
script issues a certificate for the bucket's host from the same CA and runs
its own mock. The archives are sparse zips (a bootstrap, then zeros), so the
mock's CRC-64 skips the zeros and its own cost stays out of the figures; TLS
does not compress, so zeros cost the wire what any bytes do.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024
REGION = "ap-southeast-1"
ACCOUNT = "1234567890"
BUCKET = "bench-bucket"
BUCKET_HOST = "%s.oss-%s.test.localhost" % (BUCKET, REGION)


def le(v, n):
    return v.to_bytes(n, "little")


def sparse_zip(path, pad):
    """A bootstrap, then `pad` zeros stored as a second entry, written sparse."""
    script = b"#!/bin/sh\nexec ./server\n"
    import zlib
    def local(name, size, crc):
        return b"PK\x03\x04" + le(10, 2) + le(0, 2) * 3 + le(0x21, 2) + le(crc, 4) + le(size, 4) * 2 + \
            le(len(name), 2) + le(0, 2) + name
    def central(name, size, crc, offset):
        return b"PK\x01\x02" + le(0x0314, 2) + le(10, 2) + le(0, 2) * 3 + le(0x21, 2) + le(crc, 4) + \
            le(size, 4) * 2 + le(len(name), 2) + le(0, 2) * 4 + le(0o100755 << 16, 4) + le(offset, 4) + name
    head = local(b"bootstrap", len(script), zlib.crc32(script)) + script
    pad_head = local(b"pad.bin", pad, 0)
    directory_at = len(head) + len(pad_head) + pad
    directory = central(b"bootstrap", len(script), zlib.crc32(script), 0) + central(b"pad.bin", pad, 0, len(head))
    end = b"PK\x05\x06" + le(0, 2) * 2 + le(2, 2) * 2 + le(len(directory), 4) + le(directory_at, 4) + le(0, 2)
    with open(path, "wb") as f:
        f.write(head + pad_head)
        f.seek(directory_at)
        f.write(directory + end)


def issue_cert(out):
    tls = os.path.join(out, "tls")
    hosts = ["localhost", "sts.test.localhost", "%s.%s.fc.test.localhost" % (ACCOUNT, REGION), BUCKET_HOST]
    with open(os.path.join(tls, "oss.cnf"), "w") as f:
        f.write("subjectAltName=%s,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                % ",".join("DNS:" + h for h in hosts))
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True, "cwd": tls}
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                    "/CN=localhost", "-keyout", "oss.key", "-out", "oss.csr"], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", "oss.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-days", "2", "-extfile", "oss.cnf", "-out", "oss.pem"], **quiet)
    return os.path.join(tls, "oss.pem"), os.path.join(tls, "oss.key")


def cores():
    """(the mock's, the senders') taskset prefixes: the server on one core and
    the senders on the other, as when the server is another machine, so that
    neither takes the other's processor; empty on one core or without taskset."""
    if (os.cpu_count() or 1) < 2 or not shutil.which("taskset"):
        return [], []
    return ["taskset", "-c", "0"], ["taskset", "-c", "1"]


def start_mock(out, cert, key, pinned=()):
    def route(body, action):
        return {"action": action, "responses": [{"status": 200, "headers": [["Content-Type", "application/json"]],
                                                 "body": json.dumps(body)}]}
    function = {"functionName": "big", "runtime": "custom.debian10", "state": "Active"}
    script = {"routes": [route({"AccountId": ACCOUNT, "Arn": "acs:ram::%s:root" % ACCOUNT}, "GetCallerIdentity"),
                         route(function, "CreateFunction"),
                         route({"httpTrigger": {"urlInternet": "https://web.example.com"}}, "CreateTrigger")],
              "oss": {"access_key_id": "AKIDbench", "access_key_secret": "bench-secret",
                      "buckets": {BUCKET: {"region": REGION}}}}
    paths = {k: os.path.join(out, "oss." + k) for k in ("json", "port", "log", "err")}
    with open(paths["json"], "w") as f:
        json.dump(script, f)
    for name in ("port", "log"):
        if os.path.exists(paths[name]):
            os.remove(paths[name])
    mock = subprocess.Popen(list(pinned) + [sys.executable, os.path.join(ROOT, "modules/alicloud/tests/mock_server.py"),
                             "--cert", cert, "--key", key, "--script", paths["json"], "--log", paths["log"],
                             "--port-file", paths["port"], "--max-seconds", "1800"], stderr=open(paths["err"], "w"))
    for _ in range(200):
        if os.path.exists(paths["port"]) and open(paths["port"]).read().strip():
            return mock, int(open(paths["port"]).read())
        time.sleep(0.05)
    raise SystemExit("the mock did not start")


def start_relay(out, port, delay_ms):
    port_file, count_file = os.path.join(out, "oss-relay.port"), os.path.join(out, "oss-relay.count")
    for p in (port_file, count_file):
        if os.path.exists(p):
            os.remove(p)
    relay = subprocess.Popen([sys.executable, os.path.join(ROOT, "bench/relay.py"), "--target-port", str(port),
                              "--delay-ms", str(delay_ms), "--port-file", port_file, "--count-file", count_file,
                              "--max-seconds", "1800"], stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(port_file) and open(port_file).read().strip():
            return relay, int(open(port_file).read())
        time.sleep(0.05)
    raise SystemExit("the relay did not start")


def timed(argv, env, pinned=()):
    """Wall seconds and peak RSS in MiB of one run, which must succeed."""
    rss_file = os.path.join(os.environ.get("TMPDIR", "/tmp"), "oss-bench.rss")
    start = time.monotonic()
    r = subprocess.run(list(pinned) + ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    seconds = time.monotonic() - start
    if r.returncode != 0:
        raise SystemExit("%s failed: %s" % (argv[0], r.stderr.decode(errors="replace")[-400:]))
    return seconds, int(open(rss_file).read().split()[-1]) / 1024


def parts_span(log, prefix):
    """Seconds from the first part's head to the last part's body, by the mock's
    clock, over the PUTs whose path starts with `prefix`."""
    heads, ends = [], []
    with open(log) as f:
        for line in f:
            entry = json.loads(line)
            if entry["method"] == "PUT" and entry["path"].startswith(prefix) and "times" in entry:
                heads.append(entry["times"][0])
                ends.append(entry["times"][1])
    if not heads:
        raise SystemExit("no part under %s reached the mock" % prefix)
    return max(ends) - min(heads), len(heads)


def tool_env(port):
    env = dict(os.environ)
    env["VELMO_ALICLOUD_API_DOMAIN"] = "test.localhost:%d" % port
    env.pop("VELMO_ALICLOUD_CODE_BUCKET", None)
    return env


def main():
    mode, tool, out = sys.argv[1], sys.argv[2], sys.argv[3]
    runs = int(os.environ.get("OSS_RUNS", "3"))
    cert, key = issue_cert(out)
    server_core, sender_core = cores() if mode == "run" else ([], [])
    mock, port = start_mock(out, cert, key, server_core)
    relay = None
    ca = os.path.join(out, "tls", "ca.pem")
    try:
        if mode == "run":
            archive = os.path.join(out, "oss-300.zip")
            sparse_zip(archive, 300 * MIB - 256)
            env = tool_env(port)
            url = "https://%s:%d/plain/300.zip" % (BUCKET_HOST, port)
            # The same bytes as four quarter files on four connections at once,
            # as the tool's parts go: what the mock takes in from four senders.
            quarter = os.path.join(out, "oss-quarter.bin")
            with open(quarter, "wb") as f:
                f.truncate(75 * MIB)
            parallel = ["curl", "-sS", "--cacert", ca, "--parallel", "--parallel-max", "4"]
            for n in range(4):
                parallel += ["-o", "/dev/null", "-T", quarter, "https://%s:%d/quarter/%d.bin" % (BUCKET_HOST, port, n)]
            tool_s, curl_s, parallel_s, peaks = [], [], [], []
            for i in range(runs):
                # A prefix of its own each run, so no run finds the object an
                # earlier one uploaded.
                seconds, peak = timed([tool, "fc", "create", "big", "--zip", archive, "--via-oss",
                                       "%s/run%d" % (BUCKET, i), "--no-wait"], env, sender_core)
                tool_s.append(seconds)
                peaks.append(peak)
                seconds, _ = timed(["curl", "-sS", "-o", "/dev/null", "--cacert", ca, "-T", archive, url], env,
                                   sender_core)
                curl_s.append(seconds)
                parallel_s.append(timed(parallel, env, sender_core)[0])
            ratio = statistics.median(tool_s) / statistics.median(curl_s)
            print("fc create --via-oss, 300 MiB: %.2f s vs curl -T %.2f s = %.2fx, target <= 1.1x: %s"
                  % (statistics.median(tool_s), statistics.median(curl_s), ratio, "meets" if ratio <= 1.1 else "MISSES"))
            print("fc create --via-oss, 300 MiB: peak RSS %.1f MiB, target < 64 MiB: %s"
                  % (max(peaks), "meets" if max(peaks) < 64 else "MISSES"))
            print("the same 300 MiB as four files on four connections at once (curl --parallel): %.2f s = %.2fx curl -T"
                  % (statistics.median(parallel_s), statistics.median(parallel_s) / statistics.median(curl_s)))
            os.remove(archive)
            os.remove(quarter)
        else:
            delay_ms = int(sys.argv[4])
            relay, relay_port = start_relay(out, port, delay_ms)
            archive = os.path.join(out, "oss-72.zip")
            sparse_zip(archive, 72 * MIB - 256)
            part = os.path.join(out, "oss-part.bin")
            with open(part, "wb") as f:
                f.truncate(8 * MIB)
            size = os.path.getsize(archive)
            parts = (size + 8 * MIB - 1) // (8 * MIB)
            env = tool_env(relay_port)
            # One part after another on one connection: curl sends each -T in
            # turn, each run under a path of its own.
            def sequential(run):
                argv = ["curl", "-sS", "--cacert", ca]
                for n in range(parts):
                    argv += ["-o", "/dev/null", "-T", part,
                             "https://%s:%d/seq%d/%d.bin" % (BUCKET_HOST, relay_port, run, n)]
                return argv
            log = os.path.join(out, "oss.log")
            tool_s, seq_s, tool_parts, seq_parts = [], [], [], []
            for i in range(runs):
                tool_s.append(timed([tool, "fc", "create", "big", "--zip", archive, "--via-oss",
                                     "%s/run%d" % (BUCKET, i), "--no-wait"], env)[0])
                seq_s.append(timed(sequential(i), env)[0])
                span, count = parts_span(log, "/run%d/" % i)
                if count != parts:
                    raise SystemExit("the tool sent %d parts, not %d" % (count, parts))
                tool_parts.append(span)
                seq_parts.append(parts_span(log, "/seq%d/" % i)[0])
            # The target is the upload's: its parts in flight against the same
            # parts one after another, both timed by the mock from the first
            # part's head to the last part's body. The whole command (the
            # region, the object, the function, each its round trips) is shown
            # beside it.
            ratio = statistics.median(seq_parts) / statistics.median(tool_parts)
            print("fc create --via-oss, 72 MiB in %d parts at %d ms: the parts in %.2f s vs one after another %.2f s "
                  "= %.2fx faster, target >= 2x: %s" % (parts, 2 * delay_ms, statistics.median(tool_parts),
                                                       statistics.median(seq_parts), ratio,
                                                       "meets" if ratio >= 2 else "MISSES"))
            print("fc create --via-oss, 72 MiB at %d ms: the whole command %.2f s, curl's %d parts %.2f s"
                  % (2 * delay_ms, statistics.median(tool_s), parts, statistics.median(seq_s)))
            os.remove(archive)
            os.remove(part)
    finally:
        for p in (relay, mock):
            if p is not None:
                p.terminate()


if __name__ == "__main__":
    main()
