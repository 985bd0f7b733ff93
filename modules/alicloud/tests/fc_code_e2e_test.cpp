// Deploying a folder (`--code DIR`): the archive the tool builds, as the
// mock received it and as unzip and Python's zipfile read it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "control_plane.hpp"
#include "zip_fixture.hpp"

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
    root.symlink("../lib/util.js", "app/a/up");
    root.symlink("current", "app/again");
    root.symlink("lib/missing.js", "app/dangling");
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
  Cloud cloud(
      {sts_route(),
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
  EXPECT_EQ(
      listing(first, scratch, cloud.env),
      ".fcignore 100644 8 60 " + std::string("sha:") +
          [] {
            unsigned long sum = 0;
            for (unsigned char c : std::string("# what stays home\n*.log\n!keep.log\nnode_modules/\n/secret.env\n"))
              sum += c;
            return std::to_string(sum % 100000);
          }() +
          "\n"
          "B.txt 100644 0 6 upper\n\n"
          "a-b.txt 100600 0 5 dash\n\n"
          "a/ 40755 0 0 \n"
          "a/up 120777 0 14 ../lib/util.js\n"
          "a/x.txt 100640 0 5 in a\n\n"
          "again 120777 0 7 current\n"
          "big.txt 100644 8 " +
          std::to_string(tree.big_text.size()) + " " + big +
          "\n"
          "bootstrap 100755 0 30 #!/bin/sh\nexec node server.js\n\n"
          "current 120777 0 11 lib/util.js\n"
          "dangling 120777 0 14 lib/missing.js\n"
          "empty.txt 100644 0 0 \n"
          "empty/ 40700 0 0 \n"
          "keep.log 100644 0 5 kept\n\n"
          "lib/ 40755 0 0 \n"
          "lib/util.js 100444 0 19 module.exports = 1\n\n"
          "noise.bin 100644 0 " +
          std::to_string(NOISE_SIZE) + " " + noisy +
          "\n"
          "server.js 100644 0 22 require('./lib/util')\n\n"
          "sub/ 40755 0 0 \n"
          "sub/secret.env 100600 0 18 not anchored here\n\n"
          "bad: None\n");

  // Info-ZIP's own test of every entry.
  const std::string path = scratch.write("again.zip", first);
  auto tested = harness::run_program("/usr/bin/unzip", {"-t", path}, cloud.env);
  EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("No errors detected in compressed data of " + path + "."), std::string::npos) << tested.out;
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
  work.chmod("good/bootstrap", 0755);
  const std::string bare = work.mkdir("bare");
  work.write("bare/server.js", "x");
  work.write("bare/app/bootstrap", "nested, not at the root");
  const std::string ignored = work.mkdir("ignored");
  work.write("ignored/bootstrap", "#!/bin/sh\n");
  work.write("ignored/.fcignore", "boot*\n");
  const std::string as_dir = work.mkdir("as-dir/bootstrap");
  const std::string with_fifo = work.mkdir("fifo");
  work.write("fifo/bootstrap", "#!/bin/sh\n");
  work.chmod("fifo/bootstrap", 0755);
  ASSERT_EQ(::mkfifo(work.file("fifo/pipe").c_str(), 0644), 0);
  const std::string fifo_ignored = work.mkdir("fifo-ignored");
  work.write("fifo-ignored/bootstrap", "#!/bin/sh\n");
  work.chmod("fifo-ignored/bootstrap", 0755);
  work.write("fifo-ignored/.fcignore", "pipe\n");
  ASSERT_EQ(::mkfifo(work.file("fifo-ignored/pipe").c_str(), 0644), 0);
  const std::string locked = work.mkdir("locked");
  work.write("locked/bootstrap", "#!/bin/sh\n");
  work.chmod("locked/bootstrap", 0755);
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
      {{"fc", "create", "web", "--code", good, "--zip", plain_file},
       2,
       "--zip FILE and --code DIR are two ways to give the code: give one\n"},
      {{"fc", "update", "web", "--zip", plain_file, "--code", good},
       2,
       "--zip FILE and --code DIR are two ways to give the code: give one\n"},
      {{"fc", "create", "web"}, 2, "fc create needs --zip FILE, --code DIR or --oss BUCKET/OBJECT\n"},
      {{"fc", "create", "web", "--code"}, 2, "--code needs a value\n"},
      {{"fc", "create", "web", "--code", plain_file},
       1,
       e + "reading " + plain_file + ": Not a directory (os error 20)\n"},
      {{"fc", "create", "web", "--code", work.file("missing")},
       1,
       e + "reading " + work.file("missing") + ": No such file or directory (os error 2)\n"},
      {{"fc", "create", "web", "--code", bare}, 2, "--code " + bare + no_bootstrap},
      {{"fc", "update", "web", "--code", bare, "--port", "80"}, 2, "--code " + bare + no_bootstrap},
      {{"fc", "create", "web", "--code", ignored}, 2, "--code " + ignored + no_bootstrap},
      {{"fc", "create", "web", "--code", work.file("as-dir")}, 2, "--code " + work.file("as-dir") + no_bootstrap},
      {{"fc", "create", "web", "--code", with_fifo},
       1,
       e + with_fifo + "/pipe: not a regular file, directory or symbolic link " + DASH +
           " leave it out with .fcignore\n"},
      // What passes goes on to the credentials.
      {{"fc", "create", "web", "--code", good}, 1, no_profile_store},
      {{"fc", "update", "web", "--code", bare}, 1, no_profile_store},
      {{"fc", "create", "web", "--code", fifo_ignored}, 1, no_profile_store},
  };
  if (::geteuid() != 0) {  // root reads any file
    cases.push_back({{"fc", "create", "web", "--code", locked},
                     1,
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
  EXPECT_EQ(r.err,
            e + "writing the archive in " + work.file("no-such-dir") + ": No such file or directory (os error 2)\n");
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
  Cloud cloud(
      {sts_route(),
       fc_route("PUT", "/2023-03-30/functions/big", "UpdateFunction", {response(200, R"({"functionName":"big"})")}),
       fc_route("GET", "/2023-03-30/functions/big", "GetFunction", {response(200, R"({"codeChecksum":"1"})")}),
       fc_route("GET", "/2023-03-30/functions/big/triggers/http", "GetTrigger", {response(200, URL_ANSWER)})},
      {"sts.test.localhost", fc_host()});
  auto env = cloud.env;
  harness::set(env, "VELMO_ALICLOUD_LOG", "off");
  auto r = harness::run_program(time_binary,
                                {"-f", "peak-kib %M", VELMO_BINARY, "fc", "update", "big", "--code", tree.path}, env);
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

namespace {

// A folder's bootstrap that cannot run and links that would dangle are
// refused as usage faults before anything is sent, while the mock stands
// ready to take every request a deployment makes.
TEST(FcCodeE2e, FoldersThatCannotWorkInTheFunctionAreRefusedBeforeAnyRequest) {
  harness::TempDir work;
  Cloud cloud(
      {sts_route(),
       fc_route("POST", "/2023-03-30/functions", "CreateFunction", {response(200, R"({"functionName":"web"})")}),
       fc_route("PUT", "/2023-03-30/functions/web", "UpdateFunction", {response(200, R"({"functionName":"web"})")}),
       fc_route("GET", "/2023-03-30/functions/web", "GetFunction", {response(200, R"({"functionName":"web"})")}),
       fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger", {response(200, URL_ANSWER)}),
       fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger", {response(200, URL_ANSWER)})},
      {"sts.test.localhost", fc_host()});
  auto folder = [&](const std::string& name, const std::string& bootstrap_mode_or_link) {
    const std::string dir = work.mkdir(name);
    if (bootstrap_mode_or_link.starts_with("0")) {
      work.write(name + "/bootstrap", "#!/bin/sh\n");
      work.chmod(name + "/bootstrap", static_cast<unsigned>(std::stoul(bootstrap_mode_or_link, nullptr, 8)));
    } else {
      work.symlink(bootstrap_mode_or_link, name + "/bootstrap");
    }
    return dir;
  };
  const std::string plain = folder("plain", "0644");
  const std::string others_only = folder("others-only", "0655");
  const std::string linked = folder("linked", "bin/start");
  work.write("linked/bin/start", "#!/bin/sh\n");
  work.chmod("linked/bin/start", 0644);
  const std::string up = folder("up", "0755");
  work.write("shared/config.json", "{}");
  work.symlink("../shared/config.json", "up/config.json");
  const std::string absolute = folder("absolute", "0755");
  work.symlink("/etc/hostname", "absolute/host");
  const std::string below = folder("below", "0755");
  work.symlink("../../b/../elsewhere", "below/lib/x");
  const std::string zip = work.write("app.zip", zip_fixture::stored({{"bootstrap", "#!/bin/sh\n", 0100644}}));
  const std::string zip_group = work.write("group.zip", zip_fixture::stored({{"bootstrap", "#!/bin/sh\n", 0100055}}));

  const std::string not_executable = " is not executable " + DASH + " the function starts ./bootstrap: run chmod +x ";
  const std::string out_of_folder = "leads out of the folder";
  auto dangles = [&](const std::string& link, const std::string& target, const std::string& why) {
    return link + " is a symbolic link to " + target + ", which " + why + " " + DASH +
           " it would dangle in the function: copy the file into the folder, or point the link inside it\n";
  };
  const std::string zip_not_executable = " holds a bootstrap that is not executable " + DASH +
                                         " the function starts ./bootstrap: run chmod +x bootstrap and build the "
                                         "archive again\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"fc", "create", "web", "--code", plain}, plain + "/bootstrap" + not_executable + plain + "/bootstrap\n"},
      {{"fc", "update", "web", "--code", plain + "/", "--port", "9000"},
       plain + "/bootstrap" + not_executable + plain + "/bootstrap\n"},
      {{"fc", "create", "web", "--code", others_only},
       others_only + "/bootstrap" + not_executable + others_only + "/bootstrap\n"},
      // Through the link, the file it leads to is what runs.
      {{"fc", "create", "web", "--code", linked}, linked + "/bootstrap" + not_executable + linked + "/bootstrap\n"},
      // A link is checked whatever the request sets.
      {{"fc", "create", "web", "--code", up}, dangles(up + "/config.json", "../shared/config.json", out_of_folder)},
      {{"fc", "update", "web", "--code", up}, dangles(up + "/config.json", "../shared/config.json", out_of_folder)},
      {{"fc", "update", "web", "--code", absolute, "--memory", "512"},
       dangles(absolute + "/host", "/etc/hostname", "is an absolute path")},
      {{"fc", "create", "web", "--code", below}, dangles(below + "/lib/x", "../../b/../elsewhere", out_of_folder)},
      {{"fc", "create", "web", "--zip", zip}, "--zip " + zip + zip_not_executable},
      {{"fc", "update", "web", "--zip", zip, "--port", "9000"}, "--zip " + zip + zip_not_executable},
      {{"fc", "create", "web", "--zip", zip_group}, "--zip " + zip_group + zip_not_executable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[4]);
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    expect_no_secret(r);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// A chain of folders whose path runs past what the kernel takes in one call
// (4,096 bytes): made, and removed, one folder at a time from an open
// descriptor of the one above.
struct DeepChain {
  std::string top;
  std::vector<std::string> names;  // the folders, then the file
  DeepChain(std::string top_folder, std::size_t path_bytes) : top(std::move(top_folder)) {
    std::size_t length = 0;
    while (path_bytes - length > 255) {
      names.push_back(std::string(255, static_cast<char>('a' + names.size() % 26)));
      length += 256;
    }
    names.push_back(std::string(path_bytes - length, 'f'));
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i + 1 < names.size() && fd >= 0; ++i) {
      EXPECT_EQ(::mkdirat(fd, names[i].c_str(), 0755), 0) << i;
      const int next = ::openat(fd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
    }
    const int file = fd < 0 ? -1 : ::openat(fd, names.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    if (file >= 0) ::close(file);
    if (fd >= 0) ::close(fd);
  }
  ~DeepChain() {
    std::vector<int> fds{::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    for (std::size_t i = 0; i + 1 < names.size() && fds.back() >= 0; ++i) {
      fds.push_back(::openat(fds.back(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i] < 0) continue;
      if (i + 1 == fds.size() && i + 1 == names.size()) ::unlinkat(fds[i], names.back().c_str(), 0);
      if (i > 0) ::unlinkat(fds[i - 1], names[i - 1].c_str(), AT_REMOVEDIR);
      ::close(fds[i]);
    }
  }
  // The path of the first `count` names, from the top folder.
  std::string path(std::size_t count) const {
    std::string p = top;
    for (std::size_t i = 0; i < count; ++i) p += "/" + names[i];
    return p;
  }
};

// A path longer than a zip entry's name can hold (16 bits) is an error
// naming it, never an archive with its length cut short.
TEST(FcCodeE2e, APathTooLongForTheArchiveIsRefusedBeforeAnyRequest) {
  harness::TempDir work;
  const std::string app = work.mkdir("app");
  work.write("app/bootstrap", "#!/bin/sh\n");
  work.chmod("app/bootstrap", 0755);
  DeepChain chain(app, 70000);
  ASSERT_EQ(chain.path(chain.names.size()).size(), app.size() + 1 + 70000);
  Cloud cloud(
      {sts_route(),
       fc_route("POST", "/2023-03-30/functions", "CreateFunction", {response(200, R"({"functionName":"web"})")}),
       fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger", {response(200, URL_ANSWER)})},
      {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "create", "web", "--code", app});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The first entry past the limit: the 256th folder, "/" ending its name.
  EXPECT_EQ(r.err, "velmo-alicloud: " + chain.path(256) + ": its name in the archive is 65536 bytes long, more " +
                       "than a zip entry holds (65535) " + DASH + " leave it out with .fcignore\n");
  expect_no_secret(r);
  EXPECT_TRUE(cloud.requests().empty());
}

// What passes: links that stay inside the folder (climbing with "..", or
// to another link), a bootstrap that is a link to an executable file, a
// link out of the folder that .fcignore leaves out, and a pattern whose
// stars would take exponential time to try one by one.
TEST(FcCodeE2e, LinksInsideTheFolderAndManyStarPatternsDeploy) {
  harness::TempDir work;
  const std::string app = work.mkdir("app");
  const std::string as(100, 'a');
  work.write("app/bin/start", "#!/bin/sh\n");
  work.chmod("app/bin/start", 0700);
  work.symlink("bin/start", "app/bootstrap");
  work.write("app/lib/util.js", "1\n");
  work.symlink("../lib/util.js", "app/bin/util.js");
  work.symlink("bin/util.js", "app/util.js");
  work.symlink("/etc/hostname", "app/host");
  work.write("app/" + as, "kept\n");
  work.write("app/" + as + "b", "left out\n");
  work.write("app/.fcignore", "/host\n*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b\n");
  for (const char* f : {"app/.fcignore", "app/lib/util.js"}) work.chmod(f, 0644);
  for (const char* d : {"app", "app/bin", "app/lib"}) work.chmod(d, 0755);
  Cloud cloud({sts_route(),
               fc_route("POST", "/2023-03-30/functions", "CreateFunction",
                        {response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
               fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger", {response(200, URL_ANSWER)})},
              {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "create", "web", "--code", app, "--no-wait"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "created function web (custom.debian10)\n"
            "attached anonymous HTTP trigger\n"
            "url: https://web-abc.ap-southeast-1.fcapp.run\n");
  EXPECT_EQ(messages(r.err), "");
  expect_no_secret(r);
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 3u);
  harness::TempDir scratch;
  EXPECT_EQ(listing(archive_of(reqs[1].body), scratch, cloud.env),
            ".fcignore 100644 8 37 /host\n*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b\n\n" + as +
                " 100644 0 5 kept\n\n"
                "bin/ 40755 0 0 \n"
                "bin/start 100700 0 10 #!/bin/sh\n\n"
                "bin/util.js 120777 0 14 ../lib/util.js\n"
                "bootstrap 120777 0 9 bin/start\n"
                "lib/ 40755 0 0 \n"
                "lib/util.js 100644 0 2 1\n\n"
                "util.js 120777 0 11 bin/util.js\n"
                "bad: None\n");
}

// An archive made where files have no Unix mode (some Windows tools) does
// not say whether its bootstrap may run: a warning, and the deployment goes
// on; one that records the owner's execute bit alone passes quietly.
TEST(FcCodeE2e, ArchiveWithoutUnixModesWarnsAndDeploys) {
  harness::TempDir work;
  const std::string dos = work.write("dos.zip", zip_fixture::stored({{"bootstrap", "#!/bin/sh\n", 0, false}}));
  const std::string owner = work.write("owner.zip", zip_fixture::stored({{"bootstrap", "#!/bin/sh\n", 0100700}}));
  Cloud cloud({sts_route(),
               fc_route("POST", "/2023-03-30/functions", "CreateFunction",
                        {response(200, R"({"functionName":"web","runtime":"custom.debian10"})"),
                         response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
               fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger",
                        {response(200, URL_ANSWER), response(200, URL_ANSWER)})},
              {"sts.test.localhost", fc_host()});
  const std::string created =
      "created function web (custom.debian10)\n"
      "attached anonymous HTTP trigger\n"
      "url: https://web-abc.ap-southeast-1.fcapp.run\n";
  auto r = cloud.run({"fc", "create", "web", "--zip", dos, "--no-wait"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, created);
  EXPECT_EQ(r.err.rfind("[WARN fc] --zip " + dos + " does not record whether its bootstrap is executable " + DASH +
                            " the function starts ./bootstrap and fails if it is not; zip -r on Linux or macOS "
                            "records it, or deploy the folder with --code DIR\n",
                        0),
            0u)
      << r.err;
  expect_no_secret(r);
  auto quiet = cloud.run({"fc", "create", "web", "--zip", owner, "--no-wait"});
  EXPECT_EQ(quiet.status, 0) << messages(quiet.err);
  EXPECT_EQ(quiet.out, created);
  EXPECT_EQ(quiet.err.find("[WARN"), std::string::npos) << quiet.err;
  EXPECT_EQ(cloud.requests().size(), 6u);
}

}  // namespace
