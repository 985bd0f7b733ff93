// Deploying a folder (`--code DIR`): the archive the tool builds, as the
// mock received it and as unzip and Python's zipfile read it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string URL_ANSWER = R"({"httpTrigger":{"urlInternet":"https://web-abc.ap-southeast-1.fcapp.run"}})";
const std::string DASH = "\xE2\x80\x94";

// Each entry as Python's zipfile reads it: name, Unix mode in octal,
// method (0 stored, 8 deflated), size, and the content for links and small
// files; then the result of its own integrity test.
const std::string LIST_ENTRIES = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        data = z.read(i)
        shown = data.decode() if len(data) <= 40 else 'sha:%d' % (sum(data) % 100000)
        print('%s %o %d %d %s' % (i.filename, i.external_attr >> 16, i.compress_type, i.file_size, shown))
    print('bad:', z.testzip())
)";

// The archive inside a CreateFunction or UpdateFunction body.
std::string archive_of(const std::string& body) {
  const std::string start = R"("code":{"zipFile":")";
  const auto at = body.find(start);
  if (at == std::string::npos) return "";
  const auto end = body.find('"', at + start.size());
  return harness::b64decode(body.substr(at + start.size(), end - at - start.size()));
}

std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  for (auto& b : bytes) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Larger than what the packer buffers before writing, as is the text file:
// a deflated file that does not shrink is taken back from the temporary
// file and stored, its header rewritten in place.
constexpr std::size_t NOISE_SIZE = (1u << 20) + 3;

// A tree with every kind of entry, names that sort differently by path and
// by component, and a .fcignore with each kind of pattern.
struct Tree {
  harness::TempDir root;
  std::string dir;
  std::string big_text;
  Tree() {
    dir = root.mkdir("app");
    for (int i = 0; i < 30000; ++i) big_text += "line " + std::to_string(i % 50) + " of a log-like text\n";
    file("bootstrap", "#!/bin/sh\nexec node server.js\n", 0755);
    file("server.js", "require('./lib/util')\n", 0644);
    file("a-b.txt", "dash\n", 0600);
    file("a/x.txt", "in a\n", 0640);
    file("B.txt", "upper\n", 0644);
    file("lib/util.js", "module.exports = 1\n", 0444);
    file("big.txt", big_text, 0644);
    file("noise.bin", noise(NOISE_SIZE), 0644);
    file("empty.txt", "", 0644);
    file("keep.log", "kept\n", 0644);
    file("debug.log", "left out\n", 0644);
    file("secret.env", "TOKEN=x\n", 0600);
    file("sub/secret.env", "not anchored here\n", 0600);
    file("node_modules/left/index.js", "x\n", 0644);
    file(".git/HEAD", "ref: refs/heads/main\n", 0644);
    file("sub/.git/config", "[core]\n", 0644);
    file(".fcignore", "# what stays home\n*.log\n!keep.log\nnode_modules/\n/secret.env\n", 0644);
    root.mkdir("app/empty");
    root.chmod("app/empty", 0700);
    root.symlink("lib/util.js", "app/current");
    root.symlink("../../outside", "app/dangling");
    for (const char* d : {"app/a", "app/lib", "app/sub"}) root.chmod(d, 0755);
  }
  void file(const std::string& relpath, const std::string& bytes, unsigned mode) {
    root.write("app/" + relpath, bytes);
    root.chmod("app/" + relpath, mode);
  }
};

std::string listing(const std::string& archive_bytes, const harness::TempDir& scratch, const harness::Env& env) {
  const std::string path = scratch.write("received.zip", archive_bytes);
  auto r = harness::run_program(VELMO_PYTHON, {"-c", LIST_ENTRIES, path}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(FcCodeE2e, FolderArrivesAsADeterministicArchive) {
  Tree tree;
  Cloud cloud({sts_route(),
               fc_route("POST", "/2023-03-30/functions", "CreateFunction",
                        {response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
               fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger", {response(200, "{}")}),
               fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger",
                        {response(200, URL_ANSWER), response(200, URL_ANSWER)}),
               fc_route("PUT", "/2023-03-30/functions/web", "UpdateFunction", {response(200, R"({"functionName":"web"})")}),
               // No code checksum known: the update sends the archive.
               fc_route("GET", "/2023-03-30/functions/web", "GetFunction", {response(200, R"({"functionName":"web"})")})},
              {"sts.test.localhost", fc_host()});
  auto created = cloud.run({"fc", "create", "web", "--code", tree.dir});
  EXPECT_EQ(created.status, 0) << messages(created.err);
  EXPECT_EQ(created.out,
            "created function web (custom.debian10)\n"
            "attached anonymous HTTP trigger\n"
            "url: https://web-abc.ap-southeast-1.fcapp.run\n");
  expect_no_secret(created);

  // The same tree with other times and another path gives the same bytes.
  const struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const char* f : {"app/bootstrap", "app/big.txt", "app/a", "app/lib/util.js"}) {
    ASSERT_EQ(::utimes(tree.root.file(f).c_str(), past), 0) << f;
  }
  auto updated = cloud.run({"fc", "update", "web", "--code", tree.dir + "/"});
  EXPECT_EQ(updated.status, 0) << messages(updated.err);
  expect_no_secret(updated);

  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 8u);
  expect_signed(reqs);
  EXPECT_EQ(reqs[1].header("x-acs-action"), "CreateFunction");
  EXPECT_EQ(reqs[5].header("x-acs-action"), "GetFunction");
  EXPECT_EQ(reqs[6].header("x-acs-action"), "UpdateFunction");
  const std::string first = archive_of(reqs[1].body);
  const std::string second = archive_of(reqs[6].body);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(first == second) << "the two builds differ";
  EXPECT_EQ(reqs[6].body, R"({"code":{"zipFile":")" + harness::b64encode(second) + R"("}})");

  // In byte order of the paths ("a-b.txt" before "a/", "B" before "a"),
  // with modes, links as links, and nothing that .fcignore or .git holds.
  harness::TempDir scratch;
  const std::string big = "sha:" + [&] {
    unsigned long sum = 0;
    for (unsigned char c : tree.big_text) sum += c;
    return std::to_string(sum % 100000);
  }();
  const std::string noisy = "sha:" + [&] {
    unsigned long sum = 0;
    for (unsigned char c : noise(NOISE_SIZE)) sum += c;
    return std::to_string(sum % 100000);
  }();
  EXPECT_EQ(listing(first, scratch, cloud.env),
            ".fcignore 100644 8 60 " + std::string("sha:") + [] {
              unsigned long sum = 0;
              for (unsigned char c : std::string("# what stays home\n*.log\n!keep.log\nnode_modules/\n/secret.env\n")) sum += c;
              return std::to_string(sum % 100000);
            }() + "\n"
            "B.txt 100644 0 6 upper\n\n"
            "a-b.txt 100600 0 5 dash\n\n"
            "a/ 40755 0 0 \n"
            "a/x.txt 100640 0 5 in a\n\n"
            "big.txt 100644 8 " + std::to_string(tree.big_text.size()) + " " + big + "\n"
            "bootstrap 100755 0 30 #!/bin/sh\nexec node server.js\n\n"
            "current 120777 0 11 lib/util.js\n"
            "dangling 120777 0 13 ../../outside\n"
            "empty.txt 100644 0 0 \n"
            "empty/ 40700 0 0 \n"
            "keep.log 100644 0 5 kept\n\n"
            "lib/ 40755 0 0 \n"
            "lib/util.js 100444 0 19 module.exports = 1\n\n"
            "noise.bin 100644 0 " + std::to_string(NOISE_SIZE) + " " + noisy + "\n"
            "server.js 100644 0 22 require('./lib/util')\n\n"
            "sub/ 40755 0 0 \n"
            "sub/secret.env 100600 0 18 not anchored here\n\n"
            "bad: None\n");

  // Info-ZIP's own test of every entry.
  const std::string path = scratch.write("again.zip", first);
  auto tested = harness::run_program("/usr/bin/unzip", {"-t", path}, cloud.env);
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("No errors detected in compressed data of " + path + "."), std::string::npos)
      << tested.out;
}

// Folder faults name the path, before the profile store is read (there is
// none here) and before anything is sent; a folder without a bootstrap is
// refused when the request sets the start command.
TEST(FcCodeE2e, FolderFaultsComeFirstAndNameThePath) {
  harness::TempDir work;
  Cloud cloud({}, {}, "");
  const std::string e = "velmo-alicloud: ";
  const std::string no_profile_store =
      e + "reading " + cloud.home.file(".aliyun/config.json") + ": No such file or directory (os error 2) " + DASH +
      " run \"aliyun configure\", or set ALIBABA_CLOUD_ACCESS_KEY_ID and ALIBABA_CLOUD_ACCESS_KEY_SECRET\n";
  const std::string plain_file = work.write("app.js", "x");
  const std::string good = work.mkdir("good");
  work.write("good/bootstrap", "#!/bin/sh\n");
  const std::string bare = work.mkdir("bare");
  work.write("bare/server.js", "x");
  work.write("bare/app/bootstrap", "nested, not at the root");
  const std::string ignored = work.mkdir("ignored");
  work.write("ignored/bootstrap", "#!/bin/sh\n");
  work.write("ignored/.fcignore", "boot*\n");
  const std::string as_dir = work.mkdir("as-dir/bootstrap");
  const std::string with_fifo = work.mkdir("fifo");
  work.write("fifo/bootstrap", "#!/bin/sh\n");
  ASSERT_EQ(::mkfifo(work.file("fifo/pipe").c_str(), 0644), 0);
  const std::string fifo_ignored = work.mkdir("fifo-ignored");
  work.write("fifo-ignored/bootstrap", "#!/bin/sh\n");
  work.write("fifo-ignored/.fcignore", "pipe\n");
  ASSERT_EQ(::mkfifo(work.file("fifo-ignored/pipe").c_str(), 0644), 0);
  const std::string locked = work.mkdir("locked");
  work.write("locked/bootstrap", "#!/bin/sh\n");
  work.write("locked/data/key.pem", "k");
  work.chmod("locked/data/key.pem", 0);
  const std::string no_bootstrap = " has no bootstrap at its root " + DASH +
                                   " the function starts ./bootstrap, which must listen on --port (default 9000)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  std::vector<Case> cases = {
      {{"fc", "create", "web", "--code", good, "--zip", plain_file}, 2,
       "--zip FILE and --code DIR are two ways to give the code: give one\n"},
      {{"fc", "update", "web", "--zip", plain_file, "--code", good}, 2,
       "--zip FILE and --code DIR are two ways to give the code: give one\n"},
      {{"fc", "create", "web"}, 2, "fc create needs --zip FILE, --code DIR or --oss BUCKET/OBJECT\n"},
      {{"fc", "create", "web", "--code"}, 2, "--code needs a value\n"},
      {{"fc", "create", "web", "--code", plain_file}, 1, e + "reading " + plain_file + ": Not a directory (os error 20)\n"},
      {{"fc", "create", "web", "--code", work.file("missing")}, 1,
       e + "reading " + work.file("missing") + ": No such file or directory (os error 2)\n"},
      {{"fc", "create", "web", "--code", bare}, 2, "--code " + bare + no_bootstrap},
      {{"fc", "update", "web", "--code", bare, "--port", "80"}, 2, "--code " + bare + no_bootstrap},
      {{"fc", "create", "web", "--code", ignored}, 2, "--code " + ignored + no_bootstrap},
      {{"fc", "create", "web", "--code", work.file("as-dir")}, 2, "--code " + work.file("as-dir") + no_bootstrap},
      {{"fc", "create", "web", "--code", with_fifo}, 1,
       e + with_fifo + "/pipe: not a regular file, directory or symbolic link " + DASH + " leave it out with .fcignore\n"},
      // What passes goes on to the credentials.
      {{"fc", "create", "web", "--code", good}, 1, no_profile_store},
      {{"fc", "update", "web", "--code", bare}, 1, no_profile_store},
      {{"fc", "create", "web", "--code", fifo_ignored}, 1, no_profile_store},
  };
  if (::geteuid() != 0) {  // root reads any file
    cases.push_back({{"fc", "create", "web", "--code", locked}, 1,
                     e + "reading " + locked + "/data/key.pem: Permission denied (os error 13)\n"});
  }
  for (const auto& c : cases) {
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The archive is made under TMPDIR.
  auto env = cloud.env;
  harness::set(env, "TMPDIR", work.file("no-such-dir"));
  auto r = harness::run_tool({"fc", "create", "web", "--code", good}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, e + "writing the archive in " + work.file("no-such-dir") + ": No such file or directory (os error 2)\n");
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace

namespace {

// A folder is packed into an unnamed file and streamed from there: a tree
// of 48 MiB (one large file of random bytes, stored, and 2,000 small ones)
// deploys within 64 MiB of peak memory, measured by /usr/bin/time when
// installed. Sanitizers inflate memory, so their builds skip the bound.
TEST(FcCodeE2e, LargeFolderIsPackedAndSentInBoundedMemory) {
#if defined(VELMO_ADDRESS_SANITIZER)
  GTEST_SKIP() << "memory is inflated under the address sanitizer";
#endif
  const std::string time_binary = "/usr/bin/time";
  if (::access(time_binary.c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << time_binary;
  harness::TempDir tree;
  tree.write("bootstrap", "#!/bin/sh\n");
  tree.write("blob.bin", noise(48u << 20));
  for (int i = 0; i < 2000; ++i) {
    tree.write("src/pkg" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".js",
               "module.exports = " + std::to_string(i) + ";\n");
  }
  Cloud cloud({sts_route(),
               fc_route("PUT", "/2023-03-30/functions/big", "UpdateFunction", {response(200, R"({"functionName":"big"})")}),
               fc_route("GET", "/2023-03-30/functions/big", "GetFunction", {response(200, R"({"codeChecksum":"1"})")}),
               fc_route("GET", "/2023-03-30/functions/big/triggers/http", "GetTrigger", {response(200, URL_ANSWER)})},
              {"sts.test.localhost", fc_host()});
  auto env = cloud.env;
  harness::set(env, "VELMO_ALICLOUD_LOG", "off");
  auto r = harness::run_program(time_binary, {"-f", "peak-kib %M", VELMO_BINARY, "fc", "update", "big", "--code",
                                              tree.path},
                                env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "updated function big (lastModified ?)\nurl: https://web-abc.ap-southeast-1.fcapp.run\n");
  expect_no_secret(r);
  const auto at = r.err.rfind("peak-kib ");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(0, at), "");
  const std::uint64_t peak_kib = std::stoull(r.err.substr(at + 9));
  EXPECT_LT(peak_kib, 64u * 1024) << "peak " << peak_kib << " KiB";
  // The answer came after the mock had read the announced length in full;
  // what a packed archive holds is checked in
  // FolderArrivesAsADeterministicArchive, without the cost of logging 64 MiB.
}

}  // namespace
