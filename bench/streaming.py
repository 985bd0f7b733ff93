#!/usr/bin/env python3
"""Benchmarks of the streamed answer and of key lookups run at once.

  streaming.py TOOL OUT   (OUT holds tls/ca.pem, tls/server.pem, tls/server.key from setup.sh)

(a) Time to first word: a loopback HTTPS server sends the first event of a
    streamed answer, waits 500 ms, then the rest. The clock starts just before
    the first event is handed to the server's socket and stops when its
    first content byte can be read from the tool's standard output, a pipe
    read by this process. Median of 11, target <= 5 ms.
(b) Keys looked up at once: a secrets command that sleeps 1 s per name.
    `accounts` with three keys: target <= 1.3 s. `status` with two keyed
    hosts: target <= 1.3 s plus one probe (the same status with the keys in
    the environment). Median of 5 each.
"""
import json
import os
import select
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TOOL, OUT = sys.argv[1], sys.argv[2]
TLS = os.path.join(OUT, "tls")

FIRST = 'data: {"choices":[{"delta":{"content":"Hello"}}]}\n\n'
REST = ('data: {"choices":[{"delta":{"content":", world"}}]}\n\n'
        'data: {"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}}\n\n'
        'data: [DONE]\n\n')
MODELS = json.dumps({"data": [{"id": "qwen-plus"}, {"id": "qwen-turbo"}]})


class Server:
    """One listening socket; each connection gets one answer, by path."""

    def __init__(self):
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.load_cert_chain(os.path.join(TLS, "server.pem"), os.path.join(TLS, "server.key"))
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.first_sent = None
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        try:
            # Without it the first event waits for the client's delayed ACK
            # of the head (Nagle's rule), some 40 ms that are the server's.
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            tls = self.ctx.wrap_socket(conn, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                data = tls.recv(65536)
                if not data:
                    return
                head += data
            first_line = head.split(b"\r\n", 1)[0].decode()
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":", 1)[1])
            body = head.split(b"\r\n\r\n", 1)[1]
            while len(body) < length:
                body += tls.recv(65536)
            if " /compatible-mode/v1/models " in first_line:
                data = MODELS.encode()
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                            b"Connection: close\r\n\r\n" % len(data) + data)
            else:
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                            b"Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
                chunk = FIRST.encode()
                # Taken before the send, so the measure includes it.
                self.first_sent = time.monotonic()
                tls.sendall(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                time.sleep(0.5)
                chunk = REST.encode()
                tls.sendall(b"%x\r\n" % len(chunk) + chunk + b"\r\n0\r\n\r\n")
            tls.close()
        except (OSError, ssl.SSLError):
            pass


def environment(home, port, keys):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "VELMO_ALICLOUD_CA_FILE": os.path.join(TLS, "ca.pem"),
           "VELMO_ALICLOUD_LOG": "warn"}
    for name in ("INTL", "TOKEN_PLAN_AP_SOUTHEAST_1", "CN_BEIJING"):
        env["VELMO_ALICLOUD_BASE_URL_" + name] = "https://localhost:%d/compatible-mode/v1" % port
    env.update(keys)
    return env


def first_word(server, env):
    proc = subprocess.Popen([TOOL, "chat", "qwen3-32b", "hi", "--stream", "--host", "intl"], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    fd = proc.stdout.fileno()
    select.select([fd], [], [])
    arrived = time.monotonic()
    got = os.read(fd, 5)
    rest = proc.stdout.read()
    proc.wait()
    if not got.startswith(b"H") or proc.returncode != 0:
        raise SystemExit("streamed chat failed: %r %r" % (got, rest))
    return (arrived - server.first_sent) * 1000


def timed(args, env):
    start = time.monotonic()
    done = subprocess.run([TOOL] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start, done.returncode


def main():
    server = Server()
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, ".velmo/config"))
        os.makedirs(os.path.join(home, ".local/bin"))
        secrets = os.path.join(home, ".local/bin/secrets")
        with open(secrets, "w") as f:
            f.write("#!/bin/sh\nsleep 1\necho \"sk-bench-$2\"\n")
        os.chmod(secrets, 0o755)
        accounts = {"default": "bench", "accounts": [{"name": "bench", "keys": [
            {"host": "intl", "env": "BENCH_INTL", "secrets": ["intl-key"]},
            {"host": "token-plan-ap-southeast-1", "env": "BENCH_TP", "secrets": ["tp-key"]},
            {"host": "cn-beijing", "env": "BENCH_CN", "secrets": ["cn-key"]}]}]}
        with open(os.path.join(home, ".velmo/config/alicloud-accounts.json"), "w") as f:
            json.dump(accounts, f)

        env = environment(home, server.port, {"BENCH_INTL": "sk-bench-intl"})
        samples = [first_word(server, env) for _ in range(11)]
        median = statistics.median(samples)
        print("chat --stream time to first word: median %.2f ms (range %.2f-%.2f), target <= 5 ms: %s"
              % (median, min(samples), max(samples), "meets" if median <= 5 else "MISSES"))

        slow = environment(home, server.port, {})
        runs = sorted(timed(["accounts"], slow)[0] for _ in range(5))
        print("accounts, 3 keys from a 1 s secrets command: median %.2f s, target <= 1.3 s: %s"
              % (statistics.median(runs), "meets" if statistics.median(runs) <= 1.3 else "MISSES"))

        # Two keyed hosts: the account of the status run binds only intl and the token plan.
        accounts["accounts"][0]["keys"].pop()
        with open(os.path.join(home, ".velmo/config/alicloud-accounts.json"), "w") as f:
            json.dump(accounts, f)
        fast = environment(home, server.port, {"BENCH_INTL": "sk-a", "BENCH_TP": "sk-b"})
        probe = statistics.median(timed(["status"], fast)[0] for _ in range(5))
        runs = [timed(["status"], slow) for _ in range(5)]
        if any(code != 0 for _, code in runs):
            raise SystemExit("status failed")
        median = statistics.median(t for t, _ in runs)
        print("status, 2 keyed hosts from a 1 s secrets command: median %.2f s, probe alone %.3f s, "
              "target <= 1.3 s + probe: %s" % (median, probe, "meets" if median <= 1.3 + probe else "MISSES"))


main()
