#!/usr/bin/env python3
"""Scripted HTTPS server for the end-to-end tests.

Listens on 127.0.0.1 only, answers from a JSON script and records every
request it reads (method, raw target, headers in arrival order, exact body
bytes, and the number of the TCP connection it came on) to a JSON-lines log,
one line per request, flushed before the answer goes out. Connections are
persistent HTTP/1.1 ones: several requests may arrive on one, so tests can
count the connections a command opened. When the script carries an "acs3" block it also re-checks the
ACS3-HMAC-SHA256 signature of each request with its own implementation, so a
signing bug in the tool cannot hide behind the same bug in the checker.
A request whose Authorization begins "LOG " (the log service's own scheme) is
checked the log service's way instead, with the same keys, into the same
"acs3" record.

Invocation:
  mock_server.py --cert C --key K --script S.json --log L.jsonl --port-file P
                 [--max-seconds 300]
  mock_server.py --self-test

Script:
  {"routes": [{"method": "GET"|null, "path": "/exact"|null, "path_prefix": "/p"|null,
               "host": "host header without port"|null, "action": "x-acs-action"|null,
               "responses": [RESPONSE, ...]}, ...],
   "acs3": {"access_key_id": "...", "access_key_secret": "...", "security_token": "..."?,
            "keys": [{"access_key_id", "access_key_secret", "security_token"?}, ...]?} | null}
  The Credential of a request picks the key; a key with a security token must
  come with x-acs-security-token, signed, and one without must not.
  "oss": {"access_key_id", "access_key_secret", "security_token"?,
          "buckets": {"NAME": {"region": "ap-southeast-1", "deny_write": false,
                               "objects": {"KEY": {"crc64": "..."}}}},
          "report_crc64": "..."?, "part_faults": [{"part": N, "times": K, "status": 500}]?}
  A request whose host is "<bucket>.oss-<region>.<anything>" is object
  storage's (see oss_answer): its OSS4-HMAC-SHA256 signature is re-checked
  with this file's own implementation, objects and multipart uploads are kept
  in memory (their CRC-64 only, computed as the body arrives), and the log
  record carries "oss": {"ok", "reason"} and "body_size" instead of the body,
  and "times": [head, body] (when each had arrived, monotonic seconds).
  The first route whose non-null fields all match answers; its responses are
  used in order and the last one repeats. No route: 404 "no route".
  RESPONSE: {"status": 200, "headers": [["Name", "value"], ...],
             "body": "text" | "body_b64": "...", "repeat_body": N,
             "delay_seconds": 0, "hang": false, "close_after_body_bytes": null,
             "redirect_to": null, "endless": false, "trickle_seconds": null,
             "chunks": [{"text": "...", "delay_seconds": 0}, ...] | null,
             "chunks_end": "done" | "cut" | "hang"}
  "endless": the head, then a chunked body whose chunks never end (until the
  client goes). "trickle_seconds": the head with a Content-Length of 1 MB,
  then one byte of body every so many seconds (until the client goes).
  With "chunks" the body is sent in chunked encoding, one chunk per item,
  each after its delay (a streamed answer arriving while it is written).
  "chunks_end": "done" (default) sends the last chunk; "cut" closes the
  connection without it; "hang" stays silent until the client goes.
  Content-Length is added unless given. The connection stays open for the
  next request unless the request asks to close it, the response carries a
  "Connection: close" header, the body is cut (close_after_body_bytes) or the
  response hangs (it then waits for the client to go).

Log line per request:
  {"method", "target", "path", "query", "headers": [[name, value], ...],
   "raw_headers": ["Name: value as sent", ...], "body_b64",
   "acs3": null | {"ok", "expected", "got", "reason"},
   "connection": N (1 for the first TCP connection accepted, then 2, ...)}

The port is written to the port file (atomically) once the server listens.
It stops on SIGTERM or after --max-seconds. Standard library only.
"""

import argparse
import base64
import hashlib
import hmac
import http
import json
import os
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

MAX_HEAD_BYTES = 1 << 20
ALGORITHM = "ACS3-HMAC-SHA256"
SIGNED_HEADERS = "host;x-acs-action;x-acs-content-sha256;x-acs-date;x-acs-signature-nonce;x-acs-version"
# Temporary credentials: the security token is signed like every x-acs-* header.
SIGNED_HEADERS_WITH_TOKEN = ("host;x-acs-action;x-acs-content-sha256;x-acs-date;x-acs-security-token;"
                             "x-acs-signature-nonce;x-acs-version")
# Unicode White_Space, the set the tool trims canonical header values by.
WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B)) + \
    "\u2028\u2029\u202f\u205f\u3000"
UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")


# --- ACS3 signature, written from the published algorithm ------------------

def rfc3986(raw: bytes) -> str:
    return "".join(chr(b) if b in UNRESERVED else "%%%02X" % b for b in raw)


def canonical_query(raw_query: str) -> str:
    pairs = []
    for piece in raw_query.split("&") if raw_query else []:
        if piece == "":
            continue
        name, _, value = piece.partition("=")
        pairs.append((urllib.parse.unquote_to_bytes(name), urllib.parse.unquote_to_bytes(value)))
    pairs.sort()
    return "&".join(rfc3986(n) + "=" + rfc3986(v) for n, v in pairs)


def canonical_request(method, path, raw_query, header_lookup, signed_headers, body_sha):
    """header_lookup: lower-case name -> value (first occurrence)."""
    lines = []
    for name in signed_headers.split(";"):
        value = header_lookup.get(name)
        if value is None:
            raise KeyError(name)
        lines.append(name + ":" + value.strip(WHITE_SPACE) + "\n")
    return "\n".join([method, path or "/", canonical_query(raw_query), "".join(lines), signed_headers, body_sha])


def sign(canonical: str, secret: str):
    hashed = hashlib.sha256(canonical.encode("utf-8", "surrogateescape")).hexdigest()
    to_sign = ALGORITHM + "\n" + hashed
    sig = hmac.new(secret.encode("utf-8"), to_sign.encode("utf-8"), hashlib.sha256).hexdigest()
    return hashed, sig


def acs3_key(acs3, credential):
    """The key the Credential names: the block itself or one of its "keys"."""
    for key in [acs3] + list(acs3.get("keys") or []):
        if key.get("access_key_id") == credential:
            return key
    return acs3


def expected_signed_headers(lookup, token):
    """The fixed signed headers (with the token's when the key has one), and
    every further x-acs-* header the request carries (the retry headers),
    all in byte order of their names."""
    names = set((SIGNED_HEADERS if token is None else SIGNED_HEADERS_WITH_TOKEN).split(";"))
    names.update(name for name in lookup if name.startswith("x-acs-"))
    return ";".join(sorted(names))


def check_acs3(acs3, method, path, raw_query, headers, body):
    """Returns the log record for one request."""
    lookup = {}
    for name, value in headers:
        lookup.setdefault(name.lower(), value)
    result = {"ok": False, "expected": "", "got": "", "reason": ""}
    auth = lookup.get("authorization")
    if auth is None:
        result["reason"] = "no Authorization header"
        return result
    prefix = ALGORITHM + " "
    if not auth.startswith(prefix):
        result["reason"] = "Authorization does not start with the algorithm name and one space"
        return result
    fields = auth[len(prefix):].split(",")
    if len(fields) != 3 or not fields[0].startswith("Credential=") or not fields[1].startswith(
            "SignedHeaders=") or not fields[2].startswith("Signature="):
        result["reason"] = "Authorization is not Credential=..,SignedHeaders=..,Signature=.."
        return result
    credential = fields[0][len("Credential="):]
    signed_headers = fields[1][len("SignedHeaders="):]
    result["got"] = fields[2][len("Signature="):]
    key = acs3_key(acs3, credential)
    token = key.get("security_token")
    if signed_headers != expected_signed_headers(lookup, token):
        result["reason"] = "SignedHeaders is %r" % signed_headers
        return result
    body_sha = hashlib.sha256(body).hexdigest()
    try:
        canonical = canonical_request(method, path, raw_query, lookup, signed_headers,
                                      lookup.get("x-acs-content-sha256", ""))
    except KeyError as e:
        result["reason"] = "signed header %s missing" % e.args[0]
        return result
    _, result["expected"] = sign(canonical, key.get("access_key_secret", ""))
    if credential != key.get("access_key_id"):
        result["reason"] = "Credential is %r" % credential
    elif token is not None and lookup.get("x-acs-security-token") != token:
        result["reason"] = "x-acs-security-token is not the token of %s" % credential
    elif token is None and "x-acs-security-token" in lookup:
        result["reason"] = "x-acs-security-token sent with a long-lived key"
    elif lookup.get("x-acs-content-sha256") != body_sha:
        result["reason"] = "x-acs-content-sha256 is not the body's hash %s" % body_sha
    elif result["got"] != result["expected"]:
        result["reason"] = "signature mismatch"
    else:
        result["ok"] = True
    return result


# --- The log service's signature, written from its published algorithm -----

def log_string_to_sign(method, path, raw_query, headers):
    """headers: lower-case name -> value. The parameters sorted by name and
    not encoded; the x-log-* and x-acs-* headers sorted by name."""
    pairs = []
    for piece in raw_query.split("&") if raw_query else []:
        if piece:
            name, _, value = piece.partition("=")
            pairs.append((urllib.parse.unquote(name), urllib.parse.unquote(value)))
    pairs.sort(key=lambda p: p[0])
    resource = path + ("?" + "&".join(n + "=" + v for n, v in pairs) if pairs else "")
    signed = sorted((n, v) for n, v in headers.items() if n.startswith("x-log-") or n.startswith("x-acs-"))
    return "\n".join([method, headers.get("content-md5", ""), headers.get("content-type", ""),
                      headers.get("date", ""), ""]) + "".join(n + ":" + v + "\n" for n, v in signed) + resource


def log_signature(text, secret):
    return base64.b64encode(hmac.new(secret.encode("utf-8"), text.encode("utf-8"), hashlib.sha256).digest()).decode()


def check_log(acs3, method, path, raw_query, headers):
    lookup = {}
    for name, value in headers:
        lookup.setdefault(name.lower(), value)
    result = {"ok": False, "expected": "", "got": "", "reason": ""}
    credential, _, result["got"] = lookup.get("authorization", "")[len("LOG "):].partition(":")
    key = acs3_key(acs3, credential)
    token = key.get("security_token")
    result["expected"] = log_signature(log_string_to_sign(method, path, raw_query, lookup),
                                       key.get("access_key_secret", ""))
    if credential != key.get("access_key_id"):
        result["reason"] = "Credential is %r" % credential
    elif lookup.get("x-log-signaturemethod") != "hmac-sha256":
        result["reason"] = "x-log-signaturemethod is %r" % lookup.get("x-log-signaturemethod")
    elif lookup.get("x-log-apiversion") != "0.6.0":
        result["reason"] = "x-log-apiversion is %r" % lookup.get("x-log-apiversion")
    elif token is not None and lookup.get("x-acs-security-token") != token:
        result["reason"] = "x-acs-security-token is not the token of %s" % credential
    elif token is None and "x-acs-security-token" in lookup:
        result["reason"] = "x-acs-security-token sent with a long-lived key"
    elif result["got"] != result["expected"]:
        result["reason"] = "signature mismatch"
    else:
        result["ok"] = True
    return result


def check_signed(acs3, method, path, raw_query, headers, body):
    """The check of the request's own scheme."""
    for name, value in headers:
        if name.lower() == "authorization" and value.startswith("LOG "):
            return check_log(acs3, method, path, raw_query, headers)
    return check_acs3(acs3, method, path, raw_query, headers, body)


def self_test():
    headers = [
        ("host", "ecs.cn-shanghai.aliyuncs.com"),
        ("x-acs-action", "RunInstances"),
        ("x-acs-content-sha256", hashlib.sha256(b"").hexdigest()),
        ("x-acs-date", "2023-10-26T10:22:32Z"),
        ("x-acs-signature-nonce", "3156853299f313e23d1673dc12e1703d"),
        ("x-acs-version", "2014-05-26"),
    ]
    query = "RegionId=cn-shanghai&ImageId=win2019_1809_x64_dtc_zh-cn_40G_alibase_20230811.vhd"
    canonical = canonical_request("POST", "/", query, dict(headers), SIGNED_HEADERS, headers[2][1])
    hashed, sig = sign(canonical, "YourAccessKeySecret")
    want_hash = "7ea06492da5221eba5297e897ce16e55f964061054b7695beedaac1145b1e259"
    want_sig = "06563a9e1b43f5dfe96b81484da74bceab24a1d853912eee15083a6f0f3283c0"
    failures = []
    if hashed != want_hash:
        failures.append("canonical request hash %s, want %s" % (hashed, want_hash))
    if sig != want_sig:
        failures.append("signature %s, want %s" % (sig, want_sig))
    full = dict(headers)
    full["authorization"] = "%s Credential=YourAccessKeyId,SignedHeaders=%s,Signature=%s" % (
        ALGORITHM, SIGNED_HEADERS, want_sig)
    acs3 = {"access_key_id": "YourAccessKeyId", "access_key_secret": "YourAccessKeySecret"}
    good = check_acs3(acs3, "POST", "/", query, list(full.items()), b"")
    if not good["ok"]:
        failures.append("check refused the known answer: " + good["reason"])
    bad = check_acs3(acs3, "POST", "/", query + "&x=1", list(full.items()), b"")
    if bad["ok"]:
        failures.append("check accepted a changed query")
    # Sorting is on the decoded bytes: "a~" (0x7E) before "a\xc3\xa9".
    if canonical_query("a%C3%A9=1&a~=2&b=&a=0") != "a=0&a~=2&a%C3%A9=1&b=":
        failures.append("canonical query order: " + canonical_query("a%C3%A9=1&a~=2&b=&a=0"))
    # The log service's vector, computed with the provider's gateway code.
    log_headers = [("Date", "Tue, 14 Nov 2023 22:13:20 GMT"), ("x-log-apiversion", "0.6.0"),
                   ("x-log-bodyrawsize", "0"), ("x-log-signaturemethod", "hmac-sha256"),
                   ("x-acs-security-token", "STS.vector-security-token"),
                   ("Authorization", "LOG LTAI5tLogVectorKeyId:f6ocMeRRc60OtNearC5GLAz6fWa36jGQJOWnxWtRJ5c=")]
    log_query = ("type=log&from=1700000000&to=1700003600&query=__topic__%3A%20%22FCLogs%3Aweb%22%20and%20requestId"
                 "%3A%20%221-6553f1a0-abc%22&line=100&offset=0&reverse=true")
    log_key = {"access_key_id": "LTAI5tLogVectorKeyId", "access_key_secret": "log-vector-s3cret",
               "security_token": "STS.vector-security-token"}
    checked = check_signed(log_key, "GET", "/logstores/fc-logs", log_query, log_headers, b"")
    if not checked["ok"]:
        failures.append("log check refused the gateway's vector: " + checked["reason"])
    if check_signed(log_key, "GET", "/logstores/fc-logs", log_query + "&x=1", log_headers, b"")["ok"]:
        failures.append("log check accepted a changed query")
    # Object storage: the CRC-64 check value, zero runs skipped, combining,
    # and a signature the provider's SDK computed (the unit test's first vector).
    if crc64_of(b"123456789") != 0x995DC9BBDF1939FA:
        failures.append("crc64 check value")
    mixed = b"PK" + bytes(200000) + b"end"
    slow = Crc64()
    for b in mixed:
        slow.register = CRC64_TABLE[(slow.register ^ b) & 0xFF] ^ (slow.register >> 8)
    if crc64_of(mixed) != slow.register ^ MASK64:
        failures.append("crc64 over zero runs")
    # Taken in pieces, as a body comes from the socket, ending in zeros.
    pieces = Crc64()
    for start in range(0, len(mixed), 16384):
        pieces.update(memoryview(mixed)[start:start + 16384])
    pieces.update(bytes(131072))
    if pieces.value() != crc64_of(mixed + bytes(131072)):
        failures.append("crc64 in pieces")
    if crc64_combine(crc64_of(mixed[:70000]), crc64_of(mixed[70000:]), len(mixed) - 70000) != crc64_of(mixed):
        failures.append("crc64 combine")
    oss = {"access_key_id": "LTAI5tOssVectorKeyId", "access_key_secret": "oss-vector-s3cret-Kq7"}
    lookup = {"x-oss-content-sha256": "UNSIGNED-PAYLOAD", "x-oss-date": "20261217T235959Z",
              "authorization": "OSS4-HMAC-SHA256 Credential=LTAI5tOssVectorKeyId/20261217/ap-southeast-1/oss/"
              "aliyun_v4_request,Signature=d68706e4a807ca622114d6a33a019605e43141cee1a91ff196d730b1ba6f9703"}
    ok, reason = check_oss(oss, "PUT", "/velmo/web/123456789.zip", "", lookup, "code-bucket", "ap-southeast-1")
    if not ok:
        failures.append("oss vector: " + reason)
    lookup["authorization"] = ("OSS4-HMAC-SHA256 Credential=LTAI5tOssVectorKeyId/20261217/ap-southeast-1/oss/"
                               "aliyun_v4_request,Signature=701a3f1ff3b068707e5e56f298e6bc61e761ea97e6c092b90909e3b0fc7462d0")
    ok, reason = check_oss(oss, "DELETE", "/%C3%A9~%21%28%2A%29/velmo.zip", "uploadId=a%2Bb%2Fc%3D%3D", lookup,
                           "code-bucket", "ap-southeast-1")
    if not ok:
        failures.append("oss vector with encoding: " + reason)
    for f in failures:
        print("self-test: " + f, file=sys.stderr)
    print("self-test: " + ("FAILED" if failures else "ok"))
    return 1 if failures else 0


# --- Server ------------------------------------------------------------------


# Object storage (OSS). The CRC-64 is the XZ one (ECMA-182, reflected, all
# ones in and out), as the service writes x-oss-hash-crc64ecma. Runs of
# zeros, which the tests' sparse archives are made of, are skipped in one
# step through the matrix of the register's zero-byte step, so a large body
# costs little.
CRC64_POLY = 0xC96C5795D7870F42
CRC64_TABLE = []
for _i in range(256):
    _c = _i
    for _ in range(8):
        _c = (_c >> 1) ^ CRC64_POLY if _c & 1 else _c >> 1
    CRC64_TABLE.append(_c)
MASK64 = (1 << 64) - 1


def gf2_times(matrix, vector):
    out = 0
    i = 0
    while vector:
        if vector & 1:
            out ^= matrix[i]
        vector >>= 1
        i += 1
    return out


def gf2_square(matrix):
    return [gf2_times(matrix, column) for column in matrix]


ZERO_BYTE = [CRC64_TABLE[(1 << i) & 0xFF] ^ ((1 << i) >> 8) for i in range(64)]
ZERO_OPS = {}


def zeros_operator(n):
    """The register's step over n zero bytes, as a matrix (n a power of two)."""
    if n not in ZERO_OPS:
        ZERO_OPS[n] = ZERO_BYTE if n == 1 else gf2_square(zeros_operator(n // 2))
    return ZERO_OPS[n]


def shift_zeros(register, n):
    bit = 1
    while n:
        if n & bit:
            register = gf2_times(zeros_operator(bit), register)
            n ^= bit
        bit <<= 1
    return register


ZERO_BLOCK = bytes(65536)


class Crc64:
    def __init__(self):
        self.register = MASK64  # all ones in
        self.size = 0
        self.zeros = 0  # a run of zeros not yet stepped over

    def update(self, data):
        self.size += len(data)
        view = memoryview(data)
        for start in range(0, len(data), 65536):
            block = view[start:start + 65536]
            if block == ZERO_BLOCK[:len(block)]:
                self.zeros += len(block)
                continue
            c = self.flushed()
            table = CRC64_TABLE
            for b in bytes(block):
                c = table[(c ^ b) & 0xFF] ^ (c >> 8)
            self.register = c

    def flushed(self):
        if self.zeros:
            self.register = shift_zeros(self.register, self.zeros)
            self.zeros = 0
        return self.register

    def value(self):
        return self.flushed() ^ MASK64


def crc64_combine(first, second, second_size):
    """The CRC-64 of A then B from those of A and B, as zlib combines CRC-32s."""
    return shift_zeros(first, second_size) ^ second


def crc64_of(data):
    c = Crc64()
    c.update(data)
    return c.value()


def oss_host(host):
    """(bucket, region) of "<bucket>.oss-<region>.<domain>", else None."""
    labels = host.split(".")
    if len(labels) < 3 or not labels[1].startswith("oss-"):
        return None
    return labels[0], labels[1][4:]


def oss_quote(text):
    return urllib.parse.quote(text, safe="~")


def check_oss(oss, method, raw_path, raw_query, lookup, bucket, region):
    """(ok, reason) of a request's OSS4-HMAC-SHA256 signature."""
    auth = lookup.get("authorization", "")
    prefix = "OSS4-HMAC-SHA256 Credential="
    if not auth.startswith(prefix) or ",Signature=" not in auth:
        return False, "Authorization is not OSS4-HMAC-SHA256 Credential=..,Signature=.."
    credential, _, got = auth[len(prefix):].partition(",Signature=")
    if ",AdditionalHeaders=" in credential:
        return False, "AdditionalHeaders sent"
    parts = credential.split("/")
    when = lookup.get("x-oss-date", "")
    if len(parts) != 5 or parts[0] != oss.get("access_key_id") or parts[3:] != ["oss", "aliyun_v4_request"]:
        return False, "Credential is %r" % credential
    if len(when) != 16 or when[8] != "T" or not when.endswith("Z") or parts[1] != when[:8]:
        return False, "x-oss-date %r does not match the scope's date %r" % (when, parts[1])
    if parts[2] != region:
        return False, "scope region %r, host region %r" % (parts[2], region)
    if lookup.get("x-oss-content-sha256") != "UNSIGNED-PAYLOAD":
        return False, "x-oss-content-sha256 is not UNSIGNED-PAYLOAD"
    token = oss.get("security_token")
    if token is not None and lookup.get("x-oss-security-token") != token:
        return False, "x-oss-security-token is not the key's token"
    if token is None and "x-oss-security-token" in lookup:
        return False, "x-oss-security-token sent with a long-lived key"
    # The canonical request rebuilt from what arrived: the path decoded and
    # encoded again, so an encoding slip of the client shows.
    uri = "/" + bucket + "/" + urllib.parse.quote(urllib.parse.unquote(raw_path[1:]), safe="/~")
    pairs = []
    for item in raw_query.split("&") if raw_query else []:
        name, eq, value = item.partition("=")
        name = oss_quote(urllib.parse.unquote(name))
        pairs.append((name, oss_quote(urllib.parse.unquote(value)) if eq else None))
    pairs.sort()
    query = "&".join(n if v is None else n + "=" + v for n, v in pairs)
    names = sorted(n for n in lookup if n.startswith("x-oss-") or n in ("content-type", "content-md5"))
    headers = "".join("%s:%s\n" % (n, lookup[n].strip()) for n in names)
    canonical = "\n".join([method, uri, query, headers, "", "UNSIGNED-PAYLOAD"])
    text = "\n".join(["OSS4-HMAC-SHA256", when, "%s/%s/oss/aliyun_v4_request" % (when[:8], region),
                      hashlib.sha256(canonical.encode("utf-8")).hexdigest()])
    key = ("aliyun_v4" + oss.get("access_key_secret", "")).encode("utf-8")
    for step in (when[:8], region, "oss", "aliyun_v4_request"):
        key = hmac.new(key, step.encode("utf-8"), hashlib.sha256).digest()
    expected = hmac.new(key, text.encode("utf-8"), hashlib.sha256).hexdigest()
    if got != expected:
        return False, "signature mismatch (canonical request %r)" % canonical
    return True, ""


def oss_error(status, code, message, extra=""):
    body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code><Message>%s</Message>'
            '<RequestId>oss-request-1</RequestId>%s</Error>' % (code, message, extra))
    return {"status": status, "headers": [["Content-Type", "application/xml"]], "body": body}


def oss_ok(headers=None, body=""):
    return {"status": 200, "headers": [["Content-Type", "application/xml"]] + (headers or []), "body": body}


class OssStore:
    def __init__(self, oss):
        self.oss = oss
        self.lock = threading.Lock()
        self.uploads = {}
        self.next_upload = 0
        self.part_failures = {}

    def answer(self, method, raw_path, query, lookup, bucket, region, crc, size, text):
        oss = self.oss
        with self.lock:
            info = (oss.get("buckets") or {}).get(bucket)
            if info is None:
                return oss_error(404, "NoSuchBucket", "The specified bucket does not exist.",
                                 "<BucketName>%s</BucketName>" % bucket)
            if info.get("region") != region:
                return oss_error(403, "AccessDenied", "The bucket you are attempting to access must be addressed "
                                 "using the specified endpoint. Please send all future requests to this endpoint.",
                                 "<Endpoint>oss-%s.aliyuncs.com</Endpoint>" % info.get("region"))
            objects = info.setdefault("objects", {})
            key = urllib.parse.unquote(raw_path[1:])
            params = dict(p.partition("=")[::2] for p in query.split("&")) if query else {}
            params = {urllib.parse.unquote(k): urllib.parse.unquote(v) for k, v in params.items()}
            writes = method in ("PUT", "POST")
            if writes and info.get("deny_write"):
                return oss_error(403, "AccessDenied", "You have no right to access this object because of bucket acl.")
            reported = oss.get("report_crc64")
            if method == "GET" and key == "" and "location" in params:
                return oss_ok(body='<?xml version="1.0" encoding="UTF-8"?>\n'
                              '<LocationConstraint>oss-%s</LocationConstraint>' % region)
            if method == "HEAD":
                stored = objects.get(key)
                if stored is None:
                    return {"status": 404, "headers": [], "body": ""}
                return {"status": 200, "headers": [["x-oss-hash-crc64ecma", stored["crc64"]],
                                                   ["Content-Length", str(stored.get("size", 0))]], "body": ""}
            if method == "PUT" and not params:
                objects[key] = {"crc64": str(crc), "size": size}
                return oss_ok([["ETag", '"%016X"' % crc], ["x-oss-hash-crc64ecma", reported or str(crc)]])
            if method == "POST" and "uploads" in params:
                self.next_upload += 1
                upload_id = "upload-%d" % self.next_upload
                self.uploads[upload_id] = {"key": key, "parts": {}}
                return oss_ok(body="<InitiateMultipartUploadResult><Bucket>%s</Bucket><Key>%s</Key>"
                              "<UploadId>%s</UploadId></InitiateMultipartUploadResult>" % (bucket, key, upload_id))
            upload = self.uploads.get(params.get("uploadId"))
            if upload is None or upload["key"] != key:
                return oss_error(404, "NoSuchUpload", "The specified upload does not exist.")
            if method == "PUT" and "partNumber" in params:
                number = int(params["partNumber"])
                for fault in oss.get("part_faults") or []:
                    if fault.get("part") == number:
                        failed = self.part_failures.get(number, 0)
                        if failed < int(fault.get("times", 1)):
                            self.part_failures[number] = failed + 1
                            return oss_error(int(fault.get("status", 500)), "InternalError", "Injected failure.")
                upload["parts"][number] = {"crc64": crc, "size": size, "etag": '"%016X-%d"' % (crc, number)}
                return oss_ok([["ETag", upload["parts"][number]["etag"]], ["x-oss-hash-crc64ecma", str(crc)]])
            if method == "POST":
                listed = []
                for chunk in text.split("<Part>")[1:]:
                    number = int(chunk.split("<PartNumber>")[1].split("</PartNumber>")[0])
                    etag = chunk.split("<ETag>")[1].split("</ETag>")[0]
                    part = upload["parts"].get(number)
                    if part is None or part["etag"] != etag:
                        return oss_error(400, "InvalidPart", "One or more of the specified parts could not be found.")
                    listed.append(part)
                total = 0
                first = True
                for part in listed:
                    total = part["crc64"] if first else crc64_combine(total, part["crc64"], part["size"])
                    first = False
                objects[key] = {"crc64": str(total), "size": sum(p["size"] for p in listed)}
                del self.uploads[params["uploadId"]]
                return oss_ok([["ETag", '"%016X-%d"' % (total, len(listed))],
                               ["x-oss-hash-crc64ecma", reported or str(total)]],
                              "<CompleteMultipartUploadResult><Key>%s</Key></CompleteMultipartUploadResult>" % key)
            if method == "DELETE":
                del self.uploads[params["uploadId"]]
                return {"status": 204, "headers": [], "body": ""}
            return oss_error(400, "InvalidRequest", "Not served by this mock.")


class State:
    def __init__(self, script, log_path):
        self.routes = script.get("routes") or []
        self.acs3 = script.get("acs3")
        self.oss = OssStore(script["oss"]) if script.get("oss") else None
        self.counters = [0] * len(self.routes)
        self.connections = 0
        self.lock = threading.Lock()
        self.log = open(log_path, "a", encoding="utf-8")

    def next_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections

    def record(self, entry):
        line = json.dumps(entry, ensure_ascii=True, separators=(",", ":")) + "\n"
        with self.lock:
            self.log.write(line)
            self.log.flush()

    def pick(self, method, path, host, action):
        for i, route in enumerate(self.routes):
            if route.get("method") is not None and route["method"] != method:
                continue
            if route.get("path") is not None and route["path"] != path:
                continue
            if route.get("path_prefix") is not None and not path.startswith(route["path_prefix"]):
                continue
            if route.get("host") is not None and route["host"] != host:
                continue
            if route.get("action") is not None and route["action"] != (action or "").strip():
                continue
            responses = route.get("responses") or [{"status": 200, "body": ""}]
            with self.lock:
                n = self.counters[i]
                self.counters[i] += 1
            return responses[min(n, len(responses) - 1)]
        return None


class ClientGone(Exception):
    pass


class Connection:
    """Buffered reads from one TLS connection."""

    def __init__(self, sock):
        self.sock = sock
        self.head_at = None  # when the last request's head had arrived
        # A bytearray grows in place; appending to bytes would copy the whole
        # buffer for every packet of a large upload.
        self.buf = bytearray()

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise ClientGone()
        self.buf += data

    def read_until(self, marker, limit):
        while True:
            i = self.buf.find(marker)
            if i >= 0:
                out = bytes(self.buf[:i])
                del self.buf[:i + len(marker)]
                return out
            if len(self.buf) > limit:
                raise ValueError("head too large")
            self.fill()

    def read_exactly(self, n):
        while len(self.buf) < n:
            self.fill()
        out = bytes(self.buf[:n])
        del self.buf[:n]
        return out


def read_request(conn, sock, streamed=None):
    """`streamed(method, lookup)`: whether the body is only counted and hashed as it
    arrives (a Crc64 then stands for it) rather than kept."""
    head = conn.read_until(b"\r\n\r\n", MAX_HEAD_BYTES)
    conn.head_at = time.monotonic()
    lines = head.split(b"\r\n")
    # The target is whatever stands between the first and the last space, so a
    # raw space sent inside a path is kept rather than refused.
    line = lines[0].decode("utf-8", "replace")
    method, _, rest = line.partition(" ")
    target, _, version = rest.rpartition(" ")
    if not method or not target or not version.startswith("HTTP/"):
        raise ValueError("bad request line %r" % lines[0])
    # The signature is checked over the target's exact bytes, as a real server
    # does: no normalisation, no decoding, raw non-ASCII bytes kept.
    raw_target = lines[0].decode("utf-8", "surrogateescape").partition(" ")[2].rpartition(" ")[0]
    headers = []
    raw_headers = []
    for raw in lines[1:]:
        name, sep, value = raw.partition(b":")
        if not sep:
            raise ValueError("bad header line %r" % raw)
        raw_headers.append(raw.decode("utf-8", "replace"))
        headers.append((name.decode("utf-8", "replace"), value.strip(b" \t").decode("utf-8", "replace")))
    lookup = {}
    for name, value in headers:
        lookup.setdefault(name.lower(), value)
    if lookup.get("expect", "").lower() == "100-continue":
        sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
    if "chunked" in lookup.get("transfer-encoding", "").lower():
        body = b""
        while True:
            size_line = conn.read_until(b"\r\n", 4096)
            size = int(size_line.split(b";")[0].strip(), 16)
            if size == 0:
                while conn.read_until(b"\r\n", MAX_HEAD_BYTES) != b"":
                    pass
                break
            body += conn.read_exactly(size)
            conn.read_exactly(2)
    elif streamed is not None and streamed(method, lookup):
        left = int(lookup.get("content-length", "0") or "0")
        body = Crc64()
        take = min(left, len(conn.buf))
        if take:
            body.update(bytes(conn.buf[:take]))
            del conn.buf[:take]
            left -= take
        # Straight from the socket into one buffer: a large upload costs the
        # mock little, so what is timed against it is the client.
        buffer = bytearray(262144)
        while left > 0:
            got = conn.sock.recv_into(buffer, min(left, len(buffer)))
            if not got:
                raise ClientGone()
            body.update(memoryview(buffer)[:got])
            left -= got
    else:
        body = conn.read_exactly(int(lookup.get("content-length", "0") or "0"))
    return method, target, raw_target, version, headers, raw_headers, body


def reason_phrase(status):
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Status"


def send_chunked(sock, response):
    """A body written piece by piece; whether the connection may carry another."""
    status = int(response.get("status", 200))
    headers = [(str(n), str(v)) for n, v in response.get("headers") or []]
    headers.append(("Transfer-Encoding", "chunked"))
    delay = float(response.get("delay_seconds") or 0)
    if delay > 0:
        time.sleep(delay)
    head = "HTTP/1.1 %d %s\r\n" % (status, reason_phrase(status))
    head += "".join("%s: %s\r\n" % (n, v) for n, v in headers) + "\r\n"
    sock.sendall(head.encode("utf-8"))
    for chunk in response["chunks"]:
        pause = float(chunk.get("delay_seconds") or 0)
        if pause > 0:
            time.sleep(pause)
        data = str(chunk.get("text", "")).encode("utf-8")
        if data:
            sock.sendall(b"%x\r\n" % len(data) + data + b"\r\n")
    end = response.get("chunks_end") or "done"
    if end == "hang":
        wait_for_client_to_go(sock)
        return False
    if end == "cut":
        return False
    sock.sendall(b"0\r\n\r\n")
    return True


def send_response(sock, response):
    if response.get("chunks") is not None:
        return send_chunked(sock, response)
    status = int(response.get("status", 200))
    if response.get("body_b64") is not None:
        body = base64.b64decode(response["body_b64"])
    else:
        body = str(response.get("body", "")).encode("utf-8")
    body = body * int(response.get("repeat_body", 1))
    headers = [(str(n), str(v)) for n, v in response.get("headers") or []]
    if response.get("redirect_to") is not None:
        headers.append(("Location", response["redirect_to"]))
    names = {n.lower() for n, _ in headers}
    if "content-length" not in names:
        headers.append(("Content-Length", str(len(body))))
    delay = float(response.get("delay_seconds") or 0)
    if delay > 0:
        time.sleep(delay)
    head = "HTTP/1.1 %d %s\r\n" % (status, reason_phrase(status))
    head += "".join("%s: %s\r\n" % (n, v) for n, v in headers) + "\r\n"
    cut = response.get("close_after_body_bytes")
    if cut is not None:
        body = body[:int(cut)]
    sock.sendall(head.encode("utf-8") + body)
    # A cut body only ends for the client when the connection does.
    closes = cut is not None or any(n.lower() == "connection" and "close" in v.lower() for n, v in headers)
    return not closes


def send_without_end(sock, response):
    """An answer that never completes: endless chunks, or a trickle."""
    trickle = response.get("trickle_seconds")
    head = "HTTP/1.1 %d %s\r\nContent-Type: application/json\r\n" % (200, "OK")
    head += "Content-Length: 1000000\r\n\r\n" if trickle is not None else "Transfer-Encoding: chunked\r\n\r\n"
    chunk = b"x" * 65536
    try:
        sock.sendall(head.encode("ascii"))
        while True:
            if trickle is not None:
                sock.sendall(b" ")
                time.sleep(float(trickle))
            else:
                sock.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))
    except (OSError, ssl.SSLError):
        pass


def wait_for_client_to_go(sock):
    try:
        while sock.recv(65536):
            pass
    except (OSError, ssl.SSLError):
        pass


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        state = self.server.state
        number = state.next_connection()
        raw = self.request
        raw.settimeout(30)
        # As a real server does: without it the second of the handshake's
        # session tickets waits for the client's delayed acknowledgement, and
        # every new connection costs 40 ms that no client could save.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            sock = self.server.tls.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError) as e:
            # Refused handshakes are expected in the trust tests; note them for debugging only.
            print("mock: handshake failed: %s" % e, file=sys.stderr, flush=True)
            return
        try:
            conn = Connection(sock)
            while self.serve_one(state, sock, conn, number):
                # A client that keeps an idle connection and then leaves is
                # not an error; a half-sent request still is.
                sock.settimeout(30)
                try:
                    if not conn.buf:
                        conn.fill()
                except (ClientGone, socket.timeout, ssl.SSLError, OSError):
                    return
        except ClientGone:
            pass
        except (OSError, ssl.SSLError, ValueError) as e:
            print("mock: connection error: %s" % e, file=sys.stderr, flush=True)
        finally:
            try:
                sock.close()
            except OSError:
                pass

    def serve_oss(self, state, sock, number, *rest):
        sock.settimeout(None)
        return serve_oss_request(state, sock, number, *rest)

    def serve_one(self, state, sock, conn, number):
        """Answers one request; whether the connection may carry another."""
        def streamed(method, lookup):
            # Object bodies are hashed as they come; the XML of a completion is read.
            host = lookup.get("host", "").rsplit(":", 1)[0]
            return state.oss is not None and oss_host(host) is not None and method == "PUT"

        method, target, raw_target, version, headers, raw_headers, body = read_request(conn, sock, streamed)
        lookup = {}
        for name, value in headers:
            lookup.setdefault(name.lower(), value)
        path, _, query = target.partition("?")
        host = lookup.get("host", "")
        if host.startswith("["):
            host = host[:host.find("]") + 1]
        else:
            host = host.rsplit(":", 1)[0] if ":" in host else host
        at_oss = oss_host(host) if state.oss is not None else None
        if at_oss is not None:
            # When the head arrived and when the body had: the benchmarks
            # time an upload's parts by the server's clock.
            times = [conn.head_at, time.monotonic()]
            return self.serve_oss(state, sock, number, method, target, raw_target, version, headers, raw_headers,
                                  body, lookup, at_oss, times)
        entry = {
            "method": method,
            "target": target,
            "path": path,
            "query": query,
            "headers": [[n, v] for n, v in headers],
            "raw_headers": raw_headers,
            "body_b64": base64.b64encode(body).decode("ascii"),
            "acs3": check_signed(state.acs3, method, raw_target.partition("?")[0], query, headers, body)
            if state.acs3 else None,
            "connection": number,
        }
        state.record(entry)
        response = state.pick(method, path, host, lookup.get("x-acs-action"))
        if response is None:
            response = {"status": 404, "headers": [["Content-Type", "text/plain"]], "body": "no route"}
        if response.get("hang"):
            sock.settimeout(None)
            wait_for_client_to_go(sock)
            return False
        if response.get("endless") or response.get("trickle_seconds") is not None:
            sock.settimeout(None)
            send_without_end(sock, response)
            return False
        sock.settimeout(None)
        keep = send_response(sock, response)
        wants_close = "close" in lookup.get("connection", "").lower()
        return keep and not wants_close and version.strip() == "HTTP/1.1"


def serve_oss_request(state, sock, number, method, target, raw_target, version, headers, raw_headers, body, lookup,
                      at_oss, times):
    """Answers one object storage request; whether the connection may carry another."""
    bucket, region = at_oss
    raw_path, _, query = raw_target.partition("?")
    ok, reason = check_oss(state.oss.oss, method, raw_path, query, lookup, bucket, region)
    streamed = isinstance(body, Crc64)
    entry = {
        "method": method,
        "target": target,
        "path": target.partition("?")[0],
        "query": query,
        "headers": [[n, v] for n, v in headers],
        "raw_headers": raw_headers,
        "body_b64": "" if streamed else base64.b64encode(body).decode("ascii"),
        "body_size": body.size if streamed else len(body),
        "acs3": None,
        "oss": {"ok": ok, "reason": reason},
        "connection": number,
        "times": times,
    }
    state.record(entry)
    if not ok:
        response = oss_error(403, "SignatureDoesNotMatch", "The request signature we calculated does not match.")
    else:
        crc = body.value() if streamed else crc64_of(body)
        size = body.size if streamed else len(body)
        text = "" if streamed else body.decode("utf-8", "replace")
        response = state.oss.answer(method, raw_path, query, lookup, bucket, region, crc, size, text)
    if method == "HEAD":
        # A head's Content-Length is the object's, and no body follows.
        status = int(response.get("status", 200))
        head = "HTTP/1.1 %d %s\r\n" % (status, reason_phrase(status))
        names = [n.lower() for n, _ in response.get("headers") or []]
        extra = [] if "content-length" in names else [("Content-Length", "0")]
        head += "".join("%s: %s\r\n" % (n, v) for n, v in list(response.get("headers") or []) + extra) + "\r\n"
        sock.sendall(head.encode("utf-8"))
        return True
    keep = send_response(sock, response)
    return keep and "close" not in lookup.get("connection", "").lower() and version.strip() == "HTTP/1.1"


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--script")
    parser.add_argument("--log")
    parser.add_argument("--port-file")
    parser.add_argument("--max-seconds", type=float, default=300)
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    for required in ("cert", "key", "script", "log", "port_file"):
        if getattr(args, required) is None:
            parser.error("--%s is required" % required.replace("_", "-"))

    with open(args.script, encoding="utf-8") as f:
        script = json.load(f)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)

    server = Server(("127.0.0.1", 0), Handler)
    server.state = State(script, args.log)
    server.tls = tls
    port = server.server_address[1]

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(tmp, args.port_file)

    # A test that dies without stopping us must not leave a server behind:
    # stop when the parent goes away, and in any case after the time limit.
    parent = os.getppid()
    deadline = time.monotonic() + args.max_seconds
    while time.monotonic() < deadline and os.getppid() == parent:
        time.sleep(min(0.5, max(0.0, deadline - time.monotonic())))
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
