#include "credentials/chain.hpp"

#include <algorithm>

#include "core/text/text.hpp"

namespace credentials {

Expected<std::vector<const openapi::ProfileFields*>, std::string> chain_of(const openapi::ProfileSet& set,
                                                                           std::string_view name) {
  std::vector<const openapi::ProfileFields*> chain;
  const openapi::ProfileFields* at = set.find(name);
  if (!at) return unexpected("no aliyun profile " + text::quoted(name));
  for (;;) {
    chain.push_back(at);
    if (at->mode != CHAINED_MODE) return chain;
    if (at->source_profile.empty()) {
      return unexpected("profile " + text::quoted(at->name) + " (" + std::string(CHAINED_MODE) +
                        ") has no source_profile");
    }
    const openapi::ProfileFields* next = set.find(at->source_profile);
    if (!next) {
      return unexpected("profile " + text::quoted(at->name) + " names source_profile " +
                        text::quoted(at->source_profile) + ", which is not in the file");
    }
    // Profiles are found by name, so a name seen before means a loop.
    auto seen = std::find_if(chain.begin(), chain.end(), [&](const auto* p) { return p->name == next->name; });
    if (seen != chain.end()) {
      std::string path;
      for (auto it = seen; it != chain.end(); ++it) path += text::quoted((*it)->name) + " \xE2\x86\x92 ";
      return unexpected("source_profile loop: " + path + text::quoted(next->name));
    }
    at = next;
  }
}

}  // namespace credentials
