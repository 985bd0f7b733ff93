// `cmake --install` of this build into a throwaway DESTDIR: the binary, the
// three completion scripts and the manual page land where shells and man look
// for them, and each works there.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

constexpr std::string_view PREFIX = "/usr/local";

const harness::Env& shell_env() {
  // A fixed PATH and locale are built once, so the shells, groff and the installed binary behave
  // the same whatever the caller's environment holds.
  static const harness::Env env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}};
  return env;
}

harness::Run sh(const std::string& script, const std::vector<std::string>& args = {}) {
  // "sh" becomes $0 of the bash -c script, so the extra arguments arrive as $1, $2 and so on.
  std::vector<std::string> argv = {"-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return harness::run_program("/bin/bash", argv, shell_env());
}

struct Installed {
  harness::TempDir dest;
  // root is where the files land: DESTDIR followed by the prefix, for example <temp>/usr/local.
  std::string root = dest.path + std::string(PREFIX);
  harness::Run install;

  Installed() {
    harness::Env env = shell_env();
    harness::set(env, "DESTDIR", dest.path);
    // The install runs in the constructor. Its result is kept in install for the first test to
    // assert on.
    install = harness::run_program(VELMO_CMAKE, {"--install", VELMO_BUILD_DIR, "--prefix", std::string(PREFIX)}, env);
  }
  std::string at(const std::string& relpath) const { return root + "/" + relpath; }
};

const Installed& installed() {
  // A function-local static, so the install runs once, on first use, and every test shares the
  // same tree.
  static const Installed once;
  return once;
}

bool is_file(const std::string& path, mode_t bits = 0) {
  struct stat st {};
  // The path must be a non-empty regular file with every bit in bits set. A bits of 0 makes no
  // demand on the mode.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && (st.st_mode & bits) == bits;
}

constexpr std::string_view BASH = "share/bash-completion/completions/velmo-alicloud";
constexpr std::string_view ZSH = "share/zsh/site-functions/_velmo-alicloud";
constexpr std::string_view FISH = "share/fish/vendor_completions.d/velmo-alicloud.fish";
constexpr std::string_view MAN = "share/man/man1/velmo-alicloud.1";

TEST(InstallE2e, EveryFileLandsUnderThePrefix) {
  const auto& in = installed();
  ASSERT_EQ(in.install.status, 0) << in.install.out << in.install.err;
  EXPECT_TRUE(is_file(in.at("bin/velmo-alicloud"), S_IXUSR));
  for (auto path : {BASH, ZSH, FISH, MAN}) EXPECT_TRUE(is_file(in.at(std::string(path)))) << path;
  // Nothing else: the tests and the build-time generator stay behind.
  auto r = sh("cd \"$1\" && find . -type f | LC_ALL=C sort", {in.dest.path});
  EXPECT_EQ(r.out, "./usr/local/bin/velmo-alicloud\n./usr/local/" + std::string(BASH) + "\n./usr/local/" +
                       std::string(FISH) + "\n./usr/local/" + std::string(MAN) + "\n./usr/local/" + std::string(ZSH) +
                       "\n");
  // The installed binary is the tool itself.
  auto version = harness::run_program(in.at("bin/velmo-alicloud"), {"--describe"}, shell_env());
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("alicloud \xE2\x80\x94 ")) << version.out;
}

// Sources the installed script and runs its function on the words given, as
// bash does on Tab; prints what it offers, one per line.
constexpr std::string_view BASH_TAB = R"SH(
source "$1" || exit 3
cd "$2" || exit 3
shift 2
COMP_WORDS=(velmo-alicloud "$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_velmo_alicloud velmo-alicloud "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" || exit 4
printf '%s\n' "${COMPREPLY[@]}"
)SH";

TEST(InstallE2e, BashCompletionRegistersAndCompletes) {
  const auto& in = installed();
  const std::string script = in.at(std::string(BASH));
  auto registered = sh("source \"$1\" && complete -p velmo-alicloud", {script});
  EXPECT_EQ(registered.status, 0) << registered.err;
  EXPECT_EQ(registered.out, "complete -F _velmo_alicloud velmo-alicloud\n");
  EXPECT_EQ(registered.err, "");

  harness::TempDir cwd;
  cwd.write("app.zip", "PK");
  cwd.write("notes.txt", "");
  const struct {
    std::vector<std::string> words;
    std::string offered;
  } cases[] = {
      {{"fc", "cr"}, "create\n"},
      {{"chat", "--sy"}, "--system\n"},
      {{"he"}, "help\n"},
      {{"help", "cd"}, "cdn\n"},
      {{"fc", "update", "web", "--zip", "a"}, "app.zip\n"},
      {{"cdn", "cert", "www.example.com", "--key", "n"}, "notes.txt\n"},
      {{"chat", "--system", "n"}, "\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {script, cwd.path};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = sh(std::string(BASH_TAB), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.offered) << c.words.back();
    EXPECT_EQ(r.err, "");
  }
}

TEST(InstallE2e, ManPageRendersWithoutWarnings) {
  const std::string page = installed().at(std::string(MAN));
  // -ww turns on every groff warning and -z discards the output, so only warnings and errors reach
  // standard error.
  auto r = sh("groff -man -Tutf8 -ww -z \"$1\"", {page});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // What a reader sees: flags with plain hyphens, the usage line unbroken by
  // hyphenation, the Unicode ellipsis of a repeatable flag.
  auto text = sh("groff -man -Tutf8 -P-cbou \"$1\"", {page});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("--zip FILE"), std::string::npos);
  EXPECT_NE(text.out.find("[--env K=V]\xE2\x80\xA6"), std::string::npos);
  EXPECT_NE(text.out.find("VELMO_ALICLOUD_STALL_SECONDS"), std::string::npos);
  EXPECT_EQ(text.out.find("\xE2\x80\x90"), std::string::npos) << "no typographic hyphens";
}

TEST(InstallE2e, ZshAndFishScriptsParse) {
  const auto& in = installed();
  // Neither shell is a build dependency; each is checked where it is found.
  auto zsh = sh("command -v zsh >/dev/null || exit 77; zsh -n \"$1\"", {in.at(std::string(ZSH))});
  if (zsh.status != 77) {
    EXPECT_EQ(zsh.status, 0) << zsh.err;
    EXPECT_EQ(zsh.err, "");
  }
  auto fish = sh("command -v fish >/dev/null || exit 77; fish --no-execute \"$1\"", {in.at(std::string(FISH))});
  if (fish.status != 77) {
    EXPECT_EQ(fish.status, 0) << fish.err;
    EXPECT_EQ(fish.err, "");
    auto offered = sh(
        R"(fish -c 'source $argv[1]; complete -C "velmo-alicloud fc cr"; complete -C "velmo-alicloud chat --sy"' "$1" | cut -f1)",
        {in.at(std::string(FISH))});
    EXPECT_EQ(offered.out, "create\n--system\n");
    EXPECT_EQ(offered.err, "");
  }
  if (zsh.status == 77 && fish.status == 77) GTEST_SKIP() << "neither zsh nor fish is installed";
}

}  // namespace
