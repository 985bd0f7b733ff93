#pragma once
// The names the hidden `__complete` offers that the command table does not
// hold: those the configuration files name and the built-in regions and
// products. Reading them is the shell's completion's only contact with the
// files: no secrets command, no key, no request, no message.
#include <string>
#include <vector>

namespace commands {

// In file order; regions of profiles and accounts before the public ones.
struct Names {
  std::vector<std::string> profiles;
  std::vector<std::string> accounts;
  std::vector<std::string> hosts;
  std::vector<std::string> regions;
  std::vector<std::string> products;
};

enum class NamesOf { Profiles, Accounts, Hosts, Regions, Products };

// Only the file that holds the names asked for is read. A file that is
// missing, unreadable, not a regular file (a FIFO, /dev/zero) or broken gives
// no names, at once and silently.
Names names_of(NamesOf kind);

}  // namespace commands
