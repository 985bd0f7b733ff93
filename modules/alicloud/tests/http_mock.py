#!/usr/bin/env python3
"""Scripted plain-HTTP server for the tests of credential sources that speak
HTTP only: the instance metadata service and a local credentials server.

Listens on 127.0.0.1 only and records every request (method, path with query,
headers) to a JSON-lines log before answering.

Invocation:
  http_mock.py --script S.json --log L.jsonl --port-file P [--max-seconds 120]

Script: {"routes": [{"method": "GET"|null, "path": "/exact",
                     "status": 200, "body": "text", "hang": false, "endless": false}, ...]}
"endless": a chunked 200 answer whose chunks never end (until the client goes).
The first route whose method and path match answers; no route: 404.
Standard library only.
"""

import argparse
import http.server
import json
import os
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--max-seconds", type=float, default=120)
    args = parser.parse_args()
    with open(args.script, encoding="utf-8") as f:
        routes = json.load(f).get("routes") or []
    lock = threading.Lock()
    log = open(args.log, "a", encoding="utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            entry = {"method": self.command, "path": self.path, "headers": [[n, v] for n, v in self.headers.items()]}
            with lock:
                log.write(json.dumps(entry) + "\n")
                log.flush()
            route = next((r for r in routes if r.get("method") in (None, self.command) and r.get("path") == self.path),
                         None)
            if route and route.get("hang"):
                time.sleep(60)
                return
            if route and route.get("endless"):
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"x" * 65536
                try:
                    while True:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                except OSError:
                    return
            status = route.get("status", 200) if route else 404
            body = (route.get("body", "") if route else "no route").encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        do_GET = do_PUT = do_POST = answer

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(tmp, args.port_file)
    parent = os.getppid()
    deadline = time.monotonic() + args.max_seconds
    while time.monotonic() < deadline and os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


if __name__ == "__main__":
    main()
