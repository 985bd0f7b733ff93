# Shared by bench/run and bench/latency (sourced, from the checkout's root, with
# ROOT and OUT set): the floors, a throwaway CA, the loopback mock with its
# script, the fixture home and the environment that points the tool at the mock.
# Leaves MOCK (its pid), PORT, ACCOUNT, REGION and FLOOR_GET set, and a trap
# that stops the mock on exit.
mkdir -p "$OUT"
rm -f "$OUT/port"
rm -rf "$OUT/home" "$OUT/tls" && mkdir -p "$OUT/home" "$OUT/tls"

cc -O2 -static -o "$OUT/floor_noop" bench/floor_noop.c
cc -O2 -o "$OUT/floor_get" bench/floor_get.c $(pkg-config --cflags --libs libcurl)

# A throwaway CA and one server certificate for every host the mock plays.
ACCOUNT=1234567890
REGION=ap-southeast-1
HOSTS="localhost sts.test.localhost cdn.test.localhost $ACCOUNT.$REGION.fc.test.localhost"
# Function Compute in each of its regions, for `fc list --all-regions`.
for r in cn-hangzhou cn-shanghai cn-qingdao cn-beijing cn-zhangjiakou cn-huhehaote cn-wulanchabu cn-shenzhen \
  cn-chengdu cn-hongkong ap-northeast-1 ap-northeast-2 ap-southeast-3 ap-southeast-5 ap-southeast-7 us-east-1 \
  us-west-1 eu-central-1 eu-west-1; do HOSTS="$HOSTS $ACCOUNT.$r.fc.test.localhost"; done
# The log project of the function `fc logs` reads.
HOSTS="$HOSTS bench-logs.$REGION.log.test.localhost"
cd "$OUT/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=velmo bench CA" \
  -keyout ca.key -out ca.pem 2>/dev/null
san=$(for h in $HOSTS; do printf 'DNS:%s,' "$h"; done)IP:127.0.0.1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" -keyout server.key \
  -out server.csr 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > ext.cnf
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext.cnf \
  -out server.pem 2>/dev/null
cd "$ROOT"

python3 - "$OUT/script.json" "$ACCOUNT" "$OUT/unchanged.zip" <<'PY'
import json, os, sys, zipfile
path, account = sys.argv[1], sys.argv[2]
# An archive the function "same" already runs: its CRC-64 (the OSS variant)
# is the code checksum GetFunction reports, so an update of it sends no code.
entry = zipfile.ZipInfo("bootstrap")
entry.external_attr = 0o100755 << 16  # executable, as a deployment checks
with zipfile.ZipFile(sys.argv[3], "w", zipfile.ZIP_STORED) as z:
    z.writestr(entry, os.urandom(3968))
crc = 0xFFFFFFFFFFFFFFFF
for b in open(sys.argv[3], "rb").read():
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0xC96C5795D7870F42 if crc & 1 else crc >> 1
crc ^= 0xFFFFFFFFFFFFFFFF
def route(responses_body, **match):
    return dict(match, responses=[{"status": 200, "headers": [["Content-Type", "application/json"]],
                                   "body": json.dumps(responses_body)}])
function = {"functionName": "big", "runtime": "custom.debian10", "memorySize": 512,
            "createdTime": "2026-12-01T00:00:00Z", "lastModifiedTime": "2026-12-02T00:00:00Z"}
routes = [
    route({"object": "list", "data": [{"id": "qwen-plus", "object": "model"}, {"id": "qwen-turbo", "object": "model"}]},
          method="GET", path="/compatible-mode/v1/models"),
    route({"id": "c1", "choices": [{"index": 0, "message": {"role": "assistant", "content": "Hello."}}],
           "usage": {"total_tokens": 3}}, method="POST", path="/compatible-mode/v1/chat/completions"),
    route({"AccountId": account, "Arn": f"acs:ram::{account}:root", "RequestId": "r"}, action="GetCallerIdentity"),
    route({"functions": [function, dict(function, functionName="web")]}, action="ListFunctions"),
    route({"httpTrigger": {"urlInternet": "https://web.example.com"}}, action="GetTrigger"),
    route(function, action="CreateFunction"),
    route(function, action="UpdateFunction"),
    # The CreateTrigger answer carries the URL, as the service's does, so a
    # create needs no lookup after it.
    route({"triggerName": "http", "httpTrigger": {"urlInternet": "https://web.example.com"}}, action="CreateTrigger"),
    route(dict(function, functionName="same", state="Active", lastUpdateStatus="Successful", codeChecksum=str(crc)),
          action="GetFunction", path="/2023-03-30/functions/same"),
    # fc logs: a function with a log store (ahead of the other functions' GetFunction), one page of records.
    route(dict(function, functionName="logged", logConfig={"project": "bench-logs", "logstore": "fc-logs"}),
          action="GetFunction", path="/2023-03-30/functions/logged"),
    {"method": "GET", "path": "/logstores/fc-logs", "host": "bench-logs.ap-southeast-1.log.test.localhost",
     "responses": [{"status": 200, "headers": [["Content-Type", "application/json"], ["x-log-progress", "Complete"]],
                    "body": json.dumps([{"__time__": "1700000000", "requestId": "1-r", "message": "m"}] * 20)}]},
    route(dict(function, state="Active", lastUpdateStatus="Successful", codeSize=4096, codeChecksum="1",
               environmentVariables={"MODE": "bench"}), action="GetFunction"),
    route({"triggers": [{"triggerName": "http", "triggerType": "http"}]}, action="ListTriggers"),
    route({}, action="DeleteTrigger"),
    route({}, action="DeleteFunction"),
    route({"versions": [{"versionId": "1", "createdTime": "2026-12-01T00:00:00Z"}]}, action="ListFunctionVersions"),
    route({"aliases": [{"aliasName": "prod", "versionId": "1"}]}, action="ListAliases"),
    route({"RequestId": "r"}, action="SetCdnDomainSSLCertificate"),
    route({"RequestId": "r"}, action="BatchSetCdnDomainConfig"),
    # A 10 MB answer for --cli-query: 44,000 functions of about 230 bytes.
    route({"RequestId": "r", "Functions": {"Function": [
        {"FunctionName": f"function-{i:05d}", "MemorySize": 128 << (i % 4), "Runtime": "custom.debian10",
         "Description": "a function of the benchmark's large listing, padded to a realistic size",
         "CreatedTime": "2026-12-01T00:00:00Z", "Tags": ["bench", f"group-{i % 7}"]}
        for i in range(44000)]}}, action="ListBigFunctions"),
]
open(path, "w").write(json.dumps({"routes": routes}, indent=1))
PY
python3 modules/alicloud/tests/mock_server.py --cert "$OUT/tls/server.pem" --key "$OUT/tls/server.key" \
  --script "$OUT/script.json" --log /dev/null --port-file "$OUT/port" --max-seconds 1800 2>"$OUT/mock.err" &
MOCK=$!
trap 'kill $MOCK 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$OUT/port" ] && break; sleep 0.05; done
PORT=$(cat "$OUT/port")

# The fixture: a 2 KB accounts file, an aliyun profile, keys in the environment.
HOME_DIR=$OUT/home
mkdir -p "$HOME_DIR/.velmo/config" "$HOME_DIR/.aliyun"
python3 - "$HOME_DIR/.velmo/config/alicloud-accounts.json" <<'PY'
import json, sys
accounts = [{"name": f"account-{i}", "purpose": "benchmark fixture account with a purpose line",
             "aliyun_profile": "bench", "region": "ap-southeast-1",
             "keys": [{"host": "token-plan-ap-southeast-1", "env": "BENCH_TP_KEY"},
                      {"host": "intl", "env": "BENCH_INTL_KEY"}]} for i in range(6)]
open(sys.argv[1], "w").write(json.dumps({"default": "account-0", "accounts": accounts}, indent=2))
PY
cat > "$HOME_DIR/.aliyun/config.json" <<JSON
{"current": "bench", "profiles": [{"name": "bench", "mode": "AK", "region_id": "$REGION",
  "access_key_id": "AKIDbench", "access_key_secret": "bench-secret"}]}
JSON
export HOME=$HOME_DIR
export VELMO_ALICLOUD_CA_FILE=$OUT/tls/ca.pem
export VELMO_ALICLOUD_API_DOMAIN=test.localhost:$PORT
export VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1=https://localhost:$PORT/compatible-mode/v1
export VELMO_ALICLOUD_BASE_URL_INTL=https://localhost:$PORT/compatible-mode/v1
export BENCH_TP_KEY=sk-bench-token-plan BENCH_INTL_KEY=sk-bench-intl
unset VELMO_HOME VELMO_SECRETS_CONFIG VELMO_ALICLOUD_LOG SPDLOG_LEVEL
# No run remembers an account id, nor touches the user's cache: a folder that
# cannot be made. bench/latency gives the runs that know the id their own.
export XDG_CACHE_HOME=/dev/null/velmo-bench
FLOOR_GET=("$OUT/floor_get" "https://localhost:$PORT/compatible-mode/v1/models" "$OUT/tls/ca.pem")
