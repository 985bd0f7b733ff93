// --via-oss: the archive put into object storage before the function is
// deployed from there. The mock re-checks every OSS4-HMAC-SHA256 signature,
// keeps the objects' CRC-64 and answers multipart uploads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <regex>
#include <set>

#include "control_plane.hpp"
#include "zip_fixture.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string DASH = "\xE2\x80\x94";
const std::string BUCKET = "code-bucket";
const std::string URL_ANSWER = R"({"httpTrigger":{"urlInternet":"https://web-abc.ap-southeast-1.fcapp.run"}})";
constexpr std::uint64_t MIB = 1024 * 1024;

// Builds the virtual-host name the mock answers for a bucket; the default gives "code-bucket.oss-"
// + REGION + ".test.localhost", and run() expects the port appended to this in each bucket
// request's host header.
std::string bucket_host(const std::string& bucket = BUCKET, const std::string& region = REGION) {
  return bucket + ".oss-" + region + ".test.localhost";
}

// The checksum Function Compute and OSS keep: CRC-64/XZ, in decimal.
std::string crc64(const std::string& path) {
  // The 256-entry table is built once, on first call, by shifting each byte value right eight
  // times and folding in the constant whenever the low bit was set; this is the reflected form, so
  // bytes are consumed low bit first.
  static const auto table = [] {
    std::array<std::uint64_t, 256> t{};
    for (std::uint64_t i = 0; i < 256; ++i) {
      std::uint64_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xC96C5795D7870F42ULL ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The register starts with all bits set and is inverted again on return; an empty file therefore
  // yields the inversion of the start value.
  std::uint64_t c = ~0ULL;
  const int fd = ::open(path.c_str(), O_RDONLY);
  // Reads in 1 MiB chunks, so the sparse archives of 70 MiB and more are hashed without being held
  // in memory.
  std::string buffer(1 << 20, '\0');
  ssize_t n = 0;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    // Each byte picks a table entry by its XOR with the register's low byte, and the register
    // shifts right by eight; chunk boundaries do not affect the result.
    for (ssize_t i = 0; i < n; ++i) c = table[(c ^ static_cast<unsigned char>(buffer[i])) & 0xFF] ^ (c >> 8);
  }
  ::close(fd);
  // Returned in decimal because the object name, the function's codeChecksum and the expected
  // messages all carry it in that form.
  return std::to_string(~c);
}

// A zip whose bootstrap is followed by `pad` bytes of zeros stored as a
// second entry, written sparse: large archives without large disks.
std::string sparse_zip(const harness::TempDir& dir, const std::string& name, std::uint64_t pad) {
  using zip_fixture::le;
  // The only real content: a two-line shell script that becomes the archive's bootstrap entry.
  const std::string script = "#!/bin/sh\nexec ./server\n";
  // Local header of an entry stored as is: compressed and uncompressed size are both `size`, and
  // the name follows with no extra field.
  auto local = [&](const std::string& entry, std::uint64_t size, std::uint32_t crc) {
    return std::string("PK\x03\x04", 4) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4) +
           le(size, 4) + le(size, 4) + le(entry.size(), 2) + le(0, 2) + entry;
  };
  // Central-directory record for the same entry; `offset` points back at its local header, and the
  // external attributes carry the Unix mode 0100755 in their upper 16 bits so the bootstrap
  // unpacks as an executable.
  auto central = [&](const std::string& entry, std::uint64_t size, std::uint32_t crc, std::uint64_t offset) {
    return std::string("PK\x01\x02", 4) + le(0x0314, 2) + le(10, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0x21, 2) +
           le(crc, 4) + le(size, 4) + le(size, 4) + le(entry.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) +
           le(std::uint64_t{0100755} << 16, 4) + le(offset, 4) + entry;
  };
  // The bootstrap's local header and script sit at offset 0, which is why its directory record
  // below uses offset 0.
  const std::string head = local("bootstrap", script.size(), zip_fixture::crc32(script)) + script;
  // Only the header of the pad entry is written; its `pad` data bytes are never written, they are
  // the hole left before the directory.
  const std::string pad_head = local("pad.bin", pad, 0);
  // The directory starts right after the pad data; with pad = 70 MiB that is head + pad_head +
  // 73400320 bytes.
  const std::uint64_t directory_at = head.size() + pad_head.size() + pad;
  // The pad entry's local header starts where head ends, hence head.size() as its offset.
  const std::string directory =
      central("bootstrap", script.size(), zip_fixture::crc32(script), 0) + central("pad.bin", pad, 0, head.size());
  // End record: two entries on this disk and in total, then the directory's size and its start
  // offset.
  const std::string end = std::string("PK\x05\x06", 4) + le(0, 2) + le(0, 2) + le(2, 2) + le(2, 2) +
                          le(directory.size(), 4) + le(directory_at, 4) + le(0, 2);
  // The file first holds only the two headers and the script; the directory and end record are
  // written past its end, so the gap reads back as zeros without taking disk space.
  const std::string path = dir.write(name, head + pad_head);
  const int fd = ::open(path.c_str(), O_WRONLY);
  // pwrite at directory_at extends the file; a short write fails the calling test but still
  // returns the path.
  EXPECT_EQ(::pwrite(fd, (directory + end).data(), directory.size() + end.size(), static_cast<off_t>(directory_at)),
            static_cast<ssize_t>(directory.size() + end.size()));
  ::close(fd);
  return path;
}

// Size of a file on disk as stat reports it; for a sparse zip this counts the hole, so it matches
// what an upload sends.
std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_size);
}

// One request as the mock logged it: object storage's carry the mock's
// check of their signature and their body's size (the body is only hashed).
struct Sent {
  std::string method;
  std::string target;
  std::string query;
  // Looked up through header(), so it is set only when the logged request carried that header.
  std::optional<std::string> action;  // x-acs-action of a control-plane request
  // Set only when the log entry has an "oss" object, that is, for requests to a bucket host;
  // named() relies on this to tell bucket requests from control-plane ones.
  std::optional<bool> oss_ok;
  std::string oss_reason;
  // Set only when the log entry has an "acs3" object; run() treats an absent value as a failed
  // check.
  std::optional<bool> acs3_ok;
  std::string acs3_reason;
  // For bucket requests the mock logs only this size, because it hashes the body instead of
  // keeping it; otherwise it is the decoded body's length.
  std::uint64_t body_size = 0;
  std::string body;
  // Connection number the mock assigned; the multipart test counts distinct values to see
  // connections reused.
  int connection = 0;
  std::vector<std::pair<std::string, std::string>> headers;

  // Matches case-insensitively on the stored name but compares it with `name` as given, so callers
  // must pass the name in lower case.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
      std::string lower = n;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == name) return v;
    }
    return std::nullopt;
  }
};

// Rereads the mock's whole log each time, one JSON object per line, so callers get every request
// since the server started and must slice off what they have already seen.
std::vector<Sent> logged(const harness::MockServer& server) {
  std::vector<Sent> out;
  std::ifstream in(server.log_path);
  std::string line;
  while (std::getline(in, line)) {
    const auto j = json::parse(line);
    Sent r;
    r.method = j.value("method", "");
    r.target = j.value("target", "");
    r.query = j.value("query", "");
    r.connection = j.value("connection", 0);
    // Each header is a two-element array of name and value, kept in logged order and with
    // duplicates.
    for (const auto& h : j["headers"]) r.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    r.action = r.header("x-acs-action");
    r.body = harness::b64decode(j.value("body_b64", ""));
    // Prefers the logged body_size, which bucket requests carry; otherwise falls back to the
    // length of the decoded body.
    r.body_size = j.contains("body_size") ? j["body_size"].get<std::uint64_t>() : r.body.size();
    if (j.contains("oss") && j["oss"].is_object()) {
      r.oss_ok = j["oss"].value("ok", false);
      r.oss_reason = j["oss"].value("reason", "");
    }
    if (j.contains("acs3") && j["acs3"].is_object()) {
      r.acs3_ok = j["acs3"].value("ok", false);
      r.acs3_reason = j["acs3"].value("reason", "");
    }
    out.push_back(std::move(r));
  }
  return out;
}

// What the mock's one bucket looks like: its region, whether writes are refused, and objects
// already stored with their CRC-64.
struct Bucket {
  std::string region = REGION;
  bool deny_write = false;
  std::vector<std::pair<std::string, std::string>> objects;  // name, CRC-64
};

// A HOME with the profile store, and one mock for the control plane and the
// bucket's host.
struct OssCloud {
  // Serves as HOME for the tool, holding the profile store written in the constructor.
  harness::TempDir home;
  // Scratch space for archives the tests build; it is separate from home so archives are not mixed
  // into the profile.
  harness::TempDir files;
  std::unique_ptr<harness::MockServer> server;
  harness::Env env;
  // How many log entries earlier runs have consumed; run() returns only entries past this count.
  std::size_t seen = 0;

  // `extra` keys are copied over the mock's "oss" settings and replace same-named ones; the tests
  // use this for fault injection such as part_faults and report_crc64.
  OssCloud(std::vector<json> routes, const Bucket& bucket = {}, json extra = json::object()) {
    home.write(".aliyun/config.json", aliyun_config());
    json objects = json::object();
    // Every pre-stored object is given to the mock with its CRC-64, which HEAD answers can report
    // so the tool can skip an upload.
    for (const auto& [name, crc] : bucket.objects) objects[name] = {{"crc64", crc}};
    json oss = {
        {"access_key_id", AK_ID},
        {"access_key_secret", AK_SECRET},
        {"buckets", {{BUCKET, {{"region", bucket.region}, {"deny_write", bucket.deny_write}, {"objects", objects}}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) oss[it.key()] = it.value();
    // The STS route is put first, ahead of each test's routes, so the identity lookup every real
    // run begins with is answered.
    routes.insert(routes.begin(), sts_route());
    json script = {{"routes", std::move(routes)}, {"acs3", acs3()}, {"oss", std::move(oss)}};
    server = std::make_unique<harness::MockServer>(
        script, std::vector<std::string>{"sts.test.localhost", fc_host(), bucket_host(), bucket_host("other-bucket")});
    env = harness::base_env(home);
    // Points every service domain of the tool at the mock's port.
    harness::set(env, "VELMO_ALICLOUD_API_DOMAIN", "test.localhost:" + std::to_string(server->port));
  }

  // One run: its status, outputs and no secret anywhere (the trace log is
  // on standard error); the requests it sent, the identity lookup left out.
  std::vector<Sent> run(const std::vector<std::string>& args, int status, const std::string& out,
                        const std::string& err) {
    // The tool runs to completion before the log is read, so all its requests are already written.
    auto r = harness::run_tool(args, env);
    EXPECT_EQ(r.status, status) << messages(r.err);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(messages(r.err), err);
    harness::expect_no_secret(r, {AK_SECRET});
    auto all = logged(*server);
    // Takes only this run's entries; min() keeps the slice valid if the log holds fewer lines than
    // already seen.
    std::vector<Sent> mine(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    // Every request carried a signature the mock's own checker accepts.
    for (const auto& sent : mine) {
      // Bucket requests must pass the OSS signature check; every other request must carry a
      // passing ACS3 check, and one with no check recorded fails.
      if (sent.oss_ok) {
        EXPECT_TRUE(*sent.oss_ok) << sent.method << " " << sent.target << ": " << sent.oss_reason;
      } else {
        EXPECT_TRUE(sent.acs3_ok.value_or(false)) << sent.method << " " << sent.target << ": " << sent.acs3_reason;
      }
    }
    // Only a leading GetCallerIdentity is dropped, so callers index the remaining requests from
    // the first one that matters.
    if (!mine.empty() && mine.front().action == "GetCallerIdentity") mine.erase(mine.begin());
    return mine;
  }
};

// "METHOD ACTION" of a control-plane request, "METHOD TARGET" of one to the bucket.
std::vector<std::string> named(const std::vector<Sent>& requests) {
  std::vector<std::string> out;
  // A request with no x-acs-action header that is not a bucket request shows as "?", which makes a
  // stray request visible in comparisons.
  for (const auto& r : requests) out.push_back(r.method + " " + (r.oss_ok ? r.target : r.action.value_or("?")));
  return out;
}

// The routes a create needs: CreateFunction answers with the runtime the CREATED text prints, and
// CreateTrigger answers with URL_ANSWER's address.
std::vector<json> create_routes() {
  return {fc_route("POST", "/2023-03-30/functions", "CreateFunction",
                   {response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
          fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger", {response(200, URL_ANSWER)})};
}

// Standard output after a successful create, printed after the upload line.
const std::string CREATED =
    "created function web (custom.debian10)\nattached anonymous HTTP trigger\n"
    "url: https://web-abc.ap-southeast-1.fcapp.run\n";

// The exact CreateFunction body expected when code comes from the bucket: bucket, object name and
// its CRC-64 as checksum take the place of an inline zip.
std::string create_body(const std::string& object, const std::string& crc) {
  return R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler","code":{"ossBucketName":")" +
         BUCKET + R"(","ossObjectName":")" + object + R"(","checksum":")" + crc +
         R"("},"memorySize":512,"timeout":120,"internetAccess":true,"environmentVariables":{},)"
         R"("customRuntimeConfig":{"command":["./bootstrap"],"port":9000}})";
}

TEST(FcViaOssE2e, UploadsInOneRequestThenCreatesFromTheObject) {
  OssCloud cloud(create_routes());
  const std::string zip = cloud.files.write("app.zip", zip_fixture::with_bootstrap());
  const std::string crc = crc64(zip);
  // The object name is the prefix given after the bucket, then velmo/web/ and the function name,
  // then the archive's CRC-64; the same content always maps to the same name.
  const std::string object = "releases/2026/velmo/web/" + crc + ".zip";
  auto sent = cloud.run({"fc", "create", "web", "--zip", zip, "--via-oss", BUCKET + "/releases/2026/"}, 0,
                        "uploaded oss://" + BUCKET + "/" + object + " (" +
                            std::to_string(zip_fixture::with_bootstrap().size()) + " bytes)\n" + CREATED,
                        "");
  // A small archive goes in one PUT: the bucket's region is checked first, then HEAD finds no
  // object, then the upload, then the function calls.
  EXPECT_EQ(named(sent), (std::vector<std::string>{"GET /?location", "HEAD /" + object, "PUT /" + object,
                                                   "POST CreateFunction", "POST CreateTrigger"}));
  ASSERT_EQ(sent.size(), 5u);
  // The whole archive went in that single PUT, byte for byte by count.
  EXPECT_EQ(sent[2].body_size, zip_fixture::with_bootstrap().size());
  // The function was created from the uploaded object rather than from inline code.
  EXPECT_EQ(sent[3].body, create_body(object, crc));
  // Every request to the bucket names its host, its time and the unsigned payload.
  for (std::size_t i = 0; i < 3; ++i) {
    // Only the first three requests went to the bucket; each declares its payload unsigned, so the
    // body is not part of the signature.
    EXPECT_EQ(sent[i].header("x-oss-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_TRUE(sent[i].header("host").value_or("").starts_with(bucket_host() + ":"));
  }
}

// GetFunction answers the matching checksum on the first run and "1" on the second, so the same
// arguments exercise both shortcuts in order.
TEST(FcViaOssE2e, TheFunctionsOwnCheckComesFirstThenAnObjectOfTheSameContentIsKept) {
  harness::TempDir scratch;
  const std::string zip = scratch.write("app.zip", zip_fixture::with_bootstrap());
  const std::string crc = crc64(zip);
  const std::string object = "velmo/web/" + crc + ".zip";
  OssCloud cloud(
      {fc_route("GET", "/2023-03-30/functions/web", "GetFunction",
                {response(200, R"({"functionName":"web","codeChecksum":")" + crc + R"("})"),
                 response(200, R"({"functionName":"web","codeChecksum":"1"})")}),
       fc_route("PUT", "/2023-03-30/functions/web", "UpdateFunction",
                {response(200, R"({"functionName":"web","lastModifiedTime":"t"})")}),
       fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger", {response(200, URL_ANSWER)})},
      Bucket{REGION, false, {{object, crc}}});
  // With no prefix after the bucket, the object name starts at velmo/web/.
  const std::vector<std::string> args = {"fc", "update", "web", "--zip", zip, "--via-oss", BUCKET, "--no-wait"};
  // The function runs this code: nothing goes to the bucket.
  auto unchanged = cloud.run(args, 0,
                             "function web unchanged (code checksum " + crc +
                                 "), nothing sent\nurl: https://web-abc.ap-southeast-1.fcapp.run\n",
                             "");
  // No request reached the bucket, not even the region lookup, because the function's own checksum
  // already matched.
  EXPECT_EQ(named(unchanged), (std::vector<std::string>{"GET GetFunction", "GET GetTrigger"}));
  // It runs other code: the object is there with the same CRC-64, so only the update goes.
  auto kept = cloud.run(args, 0,
                        "code oss://" + BUCKET + "/" + object + " is stored already (CRC-64 " + crc +
                            "), not uploaded again\nupdated function web (lastModified t)\n"
                            "url: https://web-abc.ap-southeast-1.fcapp.run\n",
                        "");
  // HEAD reports the stored CRC-64 equal to the archive's, so the PUT is skipped and the update
  // names the existing object.
  EXPECT_EQ(named(kept), (std::vector<std::string>{"GET GetFunction", "GET /?location", "HEAD /" + object,
                                                   "PUT UpdateFunction", "GET GetTrigger"}));
  ASSERT_EQ(kept.size(), 5u);
  // The update body holds only the code reference, since no other setting was given.
  EXPECT_EQ(kept[3].body, R"({"code":{"ossBucketName":")" + BUCKET + R"(","ossObjectName":")" + object +
                              R"(","checksum":")" + crc + R"("}})");
}

// Above 64 MiB: parts of 8 MiB, up to four at once on connections kept
// from one to the next, the service's CRC-64 of the whole compared.
TEST(FcViaOssE2e, LargeArchivesGoInPartsAndAFailedPartIsSentAgain) {
  // Part 3 fails once with 503 and then succeeds, so the upload must send it again and still
  // finish.
  OssCloud cloud(create_routes(), {}, {{"part_faults", json::array({{{"part", 3}, {"times", 1}, {"status", 503}}})}});
  // Pad of 70 MiB puts the archive just over 70 MiB, above the 64 MiB threshold, so it goes as a
  // multipart upload.
  const std::string zip = sparse_zip(cloud.files, "big.zip", 70 * MIB);
  const std::string crc = crc64(zip);
  const std::string object = "velmo/web/" + crc + ".zip";
  const std::uint64_t size = file_size(zip);
  auto sent =
      cloud.run({"fc", "create", "web", "--zip", zip, "--via-oss", BUCKET}, 0,
                "uploaded oss://" + BUCKET + "/" + object + " (" + std::to_string(size) + " bytes)\n" + CREATED, "");
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(named(sent)[0], "GET /?location");
  EXPECT_EQ(named(sent)[1], "HEAD /" + object);
  EXPECT_EQ(named(sent)[2], "POST /" + object + "?uploads");
  std::multiset<std::string> parts;
  std::set<int> connections;
  std::uint64_t bytes = 0;
  std::size_t i = 3;
  // Part uploads are the PUTs after InitiateMultipartUpload; the loop stops at the first other
  // request, which must be the completion.
  for (; i < sent.size() && sent[i].method == "PUT"; ++i) {
    // Keeps only "partNumber=N" from the query so repeated sends of one part count together.
    parts.insert(sent[i].query.substr(0, sent[i].query.find('&')));
    connections.insert(sent[i].connection);
    bytes += sent[i].body_size;
    // Parts 1 to 8 are 8 MiB each, 64 MiB in all; part 9 carries what remains, a little over 6 MiB
    // here.
    EXPECT_EQ(sent[i].body_size, sent[i].query.starts_with("partNumber=9&") ? size - 8 * 8 * MIB : 8 * MIB)
        << sent[i].query;
  }
  // Nine parts, the third twice.
  EXPECT_EQ(parts.size(), 10u);
  EXPECT_EQ(parts.count("partNumber=3"), 2u);
  // The whole archive, and the part sent again.
  EXPECT_EQ(bytes, size + 8 * MIB);
  for (int n = 1; n <= 9; ++n) EXPECT_GE(parts.count("partNumber=" + std::to_string(n)), 1u) << n;
  // Part uploads share at most five connections, so connections are reused across parts.
  EXPECT_LE(connections.size(), 5u);
  // After the parts come exactly the completion, CreateFunction and CreateTrigger.
  ASSERT_EQ(sent.size(), i + 3);
  // The mock hands out upload-1 as the first upload id, and the completion must name it.
  EXPECT_EQ(named(sent)[i], "POST /" + object + "?uploadId=upload-1");
  EXPECT_EQ(named(sent)[i + 1], "POST CreateFunction");
  EXPECT_EQ(sent[i + 1].body, create_body(object, crc));
}

// On a terminal the upload's line is rewritten in place as whole percents go
// by, with the rate and the time left, and blanked before anything else is
// written; the requests and standard output are those of a run on a pipe.
TEST(FcViaOssE2e, OnATerminalTheUploadShowsItsProgressThenBlanksIt) {
  OssCloud cloud(create_routes());
  const std::string zip = sparse_zip(cloud.files, "big.zip", 70 * MIB);
  const std::string object = "velmo/web/" + crc64(zip) + ".zip";
  // Warn-level logging keeps trace lines out of standard error, which then holds only the progress
  // output this test parses.
  harness::set(cloud.env, "VELMO_ALICLOUD_LOG", "warn");
  const auto r = harness::run_tool_on_terminal({"fc", "create", "web", "--zip", zip, "--via-oss", BUCKET}, cloud.env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "uploaded oss://" + BUCKET + "/" + object + " (" + std::to_string(file_size(zip)) + " bytes)\n" + CREATED);
  harness::expect_no_secret(r, {AK_SECRET});
  // Each progress line begins with a carriage return, and the output ends with one that returns
  // the cursor after the blanking line.
  ASSERT_TRUE(r.err.starts_with("\r")) << r.err;
  ASSERT_TRUE(r.err.ends_with("\r")) << r.err;
  // Group 2 is the whole percent; group 3, the rate and time left, may be absent from early lines.
  const std::regex line(R"(uploading (\d+\.\d) of 70\.0 MiB \((\d+)%\)(, \d+\.\d MiB/s, \d+ s left)? *)");
  std::vector<std::string> pieces;
  // Splits standard error on carriage returns, starting past the first one; the trailing return
  // closes the last piece.
  for (std::size_t at = 1, next; at < r.err.size(); at = next + 1) {
    next = r.err.find('\r', at);
    pieces.push_back(r.err.substr(at, next - at));
  }
  // At least two progress lines and the blanking piece.
  ASSERT_GE(pieces.size(), 3u);
  // The last piece blanks the widest line; every other one is a line, its
  // percent never going back, the rate there once time has passed.
  const std::string blank = pieces.back();
  pieces.pop_back();
  int percent = -1;
  std::size_t widest = 0;
  bool rated = false;
  for (const auto& piece : pieces) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(piece, m, line)) << piece;
    // Percent strictly increases, so a line is written only when a new whole percent is reached.
    EXPECT_GT(std::stoi(m[2]), percent) << piece;
    percent = std::stoi(m[2]);
    rated = rated || m[3].matched;
    widest = std::max(widest, piece.size());
  }
  EXPECT_EQ(percent, 100);
  EXPECT_TRUE(rated);
  // The blanking piece is exactly as wide as the widest progress line, so no progress text is left
  // behind.
  EXPECT_EQ(blank, std::string(widest, ' '));
}

TEST(FcViaOssE2e, AnUploadThatFailsForGoodIsAbortedAndTheFunctionUntouched) {
  // Part 2 fails with 500 on every try, far more often than the upload retries.
  OssCloud cloud(create_routes(), {}, {{"part_faults", json::array({{{"part", 2}, {"times", 100}, {"status", 500}}})}});
  const std::string zip = sparse_zip(cloud.files, "big.zip", 70 * MIB);
  const std::string object = "velmo/web/" + crc64(zip) + ".zip";
  // Exit status 1 with the service's error code, message and request id, and nothing on standard
  // output.
  auto sent = cloud.run({"fc", "create", "web", "--zip", zip, "--via-oss", BUCKET}, 1, "",
                        "velmo-alicloud: uploading part 2 of " + object + " in bucket " + BUCKET +
                            " failed: HTTP 500 InternalError: Injected failure. (request id oss-request-1)\n");
  std::size_t part_two = 0;
  for (const auto& r : sent) {
    if (r.method == "PUT" && r.query.starts_with("partNumber=2&")) ++part_two;
    // No request carried x-acs-action, so no control-plane call, CreateFunction included, was made
    // after the failure.
    EXPECT_FALSE(r.action.has_value()) << "the function was touched";
  }
  EXPECT_EQ(part_two, 4u);  // once and three times again
  ASSERT_FALSE(sent.empty());
  // The last request aborts the multipart upload by its id so the bucket keeps no stray parts.
  EXPECT_EQ(named(sent).back(), "DELETE /" + object + "?uploadId=upload-1");
}

// Each fault ends with exit status 1 before the function is touched.
TEST(FcViaOssE2e, BucketFaultsAreClearErrors) {
  // `requests` is how many requests reach the bucket before the run stops.
  struct Case {
    const char* label;
    Bucket bucket;
    json extra;
    std::string via;
    std::string err;
    std::size_t requests;
  };
  harness::TempDir scratch;
  const std::string zip = scratch.write("app.zip", zip_fixture::with_bootstrap());
  const std::string object = "velmo/web/" + crc64(zip) + ".zip";
  // Wrong region stops after the location lookup; a missing bucket answers that lookup with 404;
  // refused writes and a mismatched CRC-64 each get as far as location, HEAD and PUT.
  const std::vector<Case> cases = {
      {"other region", Bucket{"eu-central-1", false, {}}, json::object(), BUCKET,
       "velmo-alicloud: bucket " + BUCKET + " is in region eu-central-1, the function in ap-southeast-1 " + DASH +
           " the service reads code only from a bucket in the function's region\n",
       1},
      {"missing", Bucket{}, json::object(), "other-bucket",
       "velmo-alicloud: bucket other-bucket does not exist (HTTP 404 NoSuchBucket: The specified bucket does not "
       "exist. (request id oss-request-1))\n",
       1},
      {"no write", Bucket{REGION, true, {}}, json::object(), BUCKET,
       "velmo-alicloud: uploading " + object + " in bucket " + BUCKET +
           " was refused (HTTP 403 AccessDenied: You have no right to access this object because of bucket acl. "
           "(request id oss-request-1)) " +
           DASH + " the credentials need oss:GetBucketLocation, oss:GetObject and oss:PutObject on it\n",
       3},
      {"CRC-64 mismatch",
       Bucket{},
       {{"report_crc64", "12345"}},
       BUCKET,
       "velmo-alicloud: the service computed CRC-64 12345 of oss://" + BUCKET + "/" + object + ", the archive's is " +
           crc64(zip) + " " + DASH + " the archive changed or was damaged on the way; the function was not touched\n",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh mock and HOME so one case's log and bucket state cannot reach the
    // next.
    OssCloud cloud(create_routes(), c.bucket, c.extra);
    auto sent = cloud.run({"fc", "create", "web", "--zip", zip, "--via-oss", c.via}, 1, "", c.err);
    EXPECT_EQ(sent.size(), c.requests);
    // Every request of every case went to a bucket host, confirming the function was never
    // touched.
    for (const auto& r : sent) EXPECT_TRUE(r.oss_ok.has_value()) << r.method << " " << r.target;
  }
}

// Base64 of more than 100 MiB does not fit in a request: without a bucket
// that is a usage fault, before anything is sent (the identity lookup too).
TEST(FcViaOssE2e, TooLargeWithoutABucketNamesViaOss) {
  OssCloud cloud(create_routes());
  // Base64 grows data by four thirds: 76 MiB becomes about 101.3 MiB, too large, while the 74 MiB
  // below becomes about 98.7 MiB and fits.
  const std::string zip = sparse_zip(cloud.files, "big.zip", 76 * MIB);
  const std::string size = std::to_string(file_size(zip));
  auto r = harness::run_tool({"fc", "create", "web", "--zip", zip}, cloud.env);
  // Status 2 marks a usage fault, distinct from the status 1 of failed requests.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(messages(r.err), "--zip " + zip + " is " + size +
                                 " bytes: as Base64 it passes the 100 MB the service takes inside a request " + DASH +
                                 " upload it with --via-oss BUCKET[/PREFIX] (or set VELMO_ALICLOUD_CODE_BUCKET)\n");
  // Nothing was logged, so the check ran before even the identity lookup.
  EXPECT_TRUE(logged(*cloud.server).empty());
  // Just under the limit it goes inside the request as before.
  const std::string fits = sparse_zip(cloud.files, "fits.zip", 74 * MIB);
  // Dry run shows the inline code as a size placeholder instead of its Base64 text.
  auto dry = harness::run_tool({"fc", "create", "web", "--zip", fits, "--dry-run"}, cloud.env);
  EXPECT_EQ(dry.status, 0) << messages(dry.err);
  EXPECT_NE(dry.out.find(R"("code":{"zipFile":"<zip: )" + std::to_string(file_size(fits)) + " bytes>"),
            std::string::npos);
}

TEST(FcViaOssE2e, TheEnvironmentNamesTheDefaultBucket) {
  OssCloud cloud(create_routes());
  // The variable gives bucket and prefix in the same form as the flag's value.
  harness::set(cloud.env, "VELMO_ALICLOUD_CODE_BUCKET", BUCKET + "/fleet");
  const std::string zip = cloud.files.write("app.zip", zip_fixture::with_bootstrap());
  const std::string object = "fleet/velmo/web/" + crc64(zip) + ".zip";
  auto sent = cloud.run({"fc", "create", "web", "--zip", zip}, 0,
                        "uploaded oss://" + BUCKET + "/" + object + " (" +
                            std::to_string(zip_fixture::with_bootstrap().size()) + " bytes)\n" + CREATED,
                        "");
  EXPECT_EQ(named(sent), (std::vector<std::string>{"GET /?location", "HEAD /" + object, "PUT /" + object,
                                                   "POST CreateFunction", "POST CreateTrigger"}));
  // The flag wins over the variable; a bad value of either is a usage fault.
  harness::set(cloud.env, "VELMO_ALICLOUD_CODE_BUCKET", "No_Such");
  // The invalid variable fails even though no --via-oss flag was given.
  auto bad = harness::run_tool({"fc", "create", "web", "--zip", zip}, cloud.env);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(messages(bad.err),
            "VELMO_ALICLOUD_CODE_BUCKET wants a bucket name of 3 to 63 lower-case letters, digits and "
            "hyphens, then an optional /PREFIX, got \"No_Such\"\n");
  // The flag is validated and reported even while the variable is still invalid, so the flag's
  // value is the one checked.
  auto flag = harness::run_tool({"fc", "create", "web", "--zip", zip, "--via-oss", "a//b", "--dry-run"}, cloud.env);
  EXPECT_EQ(flag.status, 2);
  EXPECT_EQ(messages(flag.err),
            "--via-oss wants a bucket name of 3 to 63 lower-case letters, digits and hyphens, then "
            "an optional /PREFIX, got \"a//b\"\n");
  // --via-oss without an archive to upload is a usage fault, even on an update that changes only
  // memory.
  auto alone = harness::run_tool({"fc", "update", "web", "--memory", "256", "--via-oss", BUCKET}, cloud.env);
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(messages(alone.err),
            "--via-oss BUCKET[/PREFIX] uploads the archive of --zip FILE or --code DIR: give one\n");
  // The log holds the first run's requests plus the identity lookup run() dropped, so none of the
  // three failing runs sent anything.
  EXPECT_EQ(logged(*cloud.server).size(), sent.size() + 1);
}

TEST(FcViaOssE2e, DryRunShowsTheUploadAndTheFunctionRequest) {
  OssCloud cloud(create_routes());
  const std::string small = cloud.files.write("app.zip", zip_fixture::with_bootstrap());
  const std::string big = sparse_zip(cloud.files, "big.zip", 70 * MIB);
  // Bucket address as the dry run prints it, with the mock's port.
  const std::string base = "https://" + bucket_host() + ":" + std::to_string(cloud.server->port);
  const std::string signed_oss = "  signed headers: x-oss-content-sha256;x-oss-date\n";
  // The account id is not looked up in a dry run, so the Function Compute address carries a
  // placeholder.
  const std::string fc_base =
      "https://<account id>." + REGION + ".fc.test.localhost:" + std::to_string(cloud.server->port);
  const std::string small_crc = crc64(small);
  const std::string big_crc = crc64(big);
  const std::string big_object = base + "/velmo/web/" + big_crc + ".zip";
  // Each case pairs an archive with its CRC-64 and the upload steps a dry run must print: one
  // PutObject for the small one, the multipart plan for the 70 MiB one.
  for (const auto& [zip, crc, upload] : std::vector<std::array<std::string, 3>>{
           {small, small_crc,
            "PUT " + base + "/velmo/web/" + small_crc + ".zip\n  OSS PutObject\n" + signed_oss +
                "  body: <zip: " + std::to_string(zip_fixture::with_bootstrap().size()) + " bytes>\n"},
           {big, big_crc,
            "POST " + big_object + "?uploads\n  OSS InitiateMultipartUpload\n" + signed_oss + "PUT " + big_object +
                "?partNumber=<1..9>&uploadId=<id>\n  OSS UploadPart\n" + signed_oss +
                "  9 parts of 8388608 bytes (the last " + std::to_string(file_size(big) - 8 * 8 * MIB) +
                "), up to 4 at once\nPOST " + big_object + "?uploadId=<id>\n  OSS CompleteMultipartUpload\n" +
                signed_oss + "  AbortMultipartUpload (DELETE " + big_object +
                "?uploadId=<id>) instead when a part fails for good\n"}}) {
    auto r = harness::run_tool({"fc", "create", "web", "--zip", zip, "--via-oss", BUCKET, "--no-wait", "--dry-run"},
                               cloud.env);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    harness::expect_no_secret(r, {AK_SECRET});
    const std::string& out = r.out;
    // Every plan starts with the region lookup and HEAD, then the upload steps, immediately
    // followed by the CreateFunction request.
    const std::string expected_oss = "GET " + base + "/?location\n  OSS GetBucketLocation\n" + signed_oss + "HEAD " +
                                     base + "/velmo/web/" + crc + ".zip\n  OSS HeadObject\n" + signed_oss + upload;
    EXPECT_NE(out.find(expected_oss + "POST " + fc_base + "/2023-03-30/functions\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  body: " + create_body("velmo/web/" + crc + ".zip", crc) + "\n"), std::string::npos) << out;
  }
  // A deploy shows the upload on both of its paths, each before its function request.
  auto deploy = harness::run_tool(
      {"fc", "deploy", "web", "--zip", small, "--via-oss", BUCKET, "--no-wait", "--dry-run"}, cloud.env);
  EXPECT_EQ(deploy.status, 0) << messages(deploy.err);
  harness::expect_no_secret(deploy, {AK_SECRET});
  const std::string& both = deploy.out;
  // A deploy's dry run prints a create path and then, from this heading on, an update path.
  const auto update_path = both.find("when it exists, as fc update:\n");
  ASSERT_NE(update_path, std::string::npos) << both;
  const std::string put = "PUT " + base + "/velmo/web/" + small_crc + ".zip\n  OSS PutObject\n";
  const auto created = both.find(put);
  // On the create path the PUT comes before CreateFunction and before the update heading.
  EXPECT_LT(created, both.find("POST " + fc_base + "/2023-03-30/functions\n")) << both;
  EXPECT_LT(created, update_path) << both;
  // The update path repeats the same PUT, placed before its UpdateFunction request.
  const auto updated = both.find(put, update_path);
  ASSERT_NE(updated, std::string::npos) << both;
  EXPECT_LT(updated, both.find("PUT " + fc_base + "/2023-03-30/functions/web\n", update_path)) << both;
  // None of the dry runs reached the mock.
  EXPECT_TRUE(logged(*cloud.server).empty());
}

}  // namespace
