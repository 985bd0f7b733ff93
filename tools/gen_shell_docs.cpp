// Build-time generator: writes the shell completions and the manual page,
// made from the command table, under DIR in the layout they are installed in
// (DIR/bash-completion/completions/velmo-alicloud, DIR/man/man1/…).
//
//   gen_shell_docs DIR VERSION
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/completion_scripts.hpp"
#include "cli/manpage.hpp"
#include "cli/table.hpp"

namespace {

bool write(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (ec || !out) {
    std::fprintf(stderr, "gen_shell_docs: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_shell_docs DIR VERSION\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const auto table = cli::commands();
  const bool ok = write(dir / "bash-completion/completions/velmo-alicloud", cli::completions::bash(table)) &&
                  write(dir / "zsh/site-functions/_velmo-alicloud", cli::completions::zsh(table)) &&
                  write(dir / "fish/vendor_completions.d/velmo-alicloud.fish", cli::completions::fish(table)) &&
                  write(dir / "man/man1/velmo-alicloud.1", cli::manpage::render(table, argv[2]));
  return ok ? 0 : 1;
}
