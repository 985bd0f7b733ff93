/*
 * Follows an RFC 6901 pointer through an ordered_json value. ~0 and ~1 are decoded in each token,
 * and each step enters an object member by name or an array element by decimal index. Any step
 * that matches nothing returns nullptr.
 */
#include <cstdint>

#include "core/json/json.hpp"

namespace json {

const Value* pointer(const Value& root, std::string_view ptr) {
  const Value* cur = &root;
  if (ptr.empty()) return cur;
  if (ptr.front() != '/') return nullptr;
  ptr.remove_prefix(1);
  for (;;) {
    std::size_t slash = ptr.find('/');
    std::string_view raw = ptr.substr(0, slash);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // A ~ that is not followed by 0 or 1 is kept as it is.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    if (cur->is_object()) {
      auto it = cur->find(token);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else if (cur->is_array()) {
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      for (char c : token) {
        // The bound stops index * 10 + 9 from wrapping size_t; an index that long names nothing.
        if (c < '0' || c > '9' || index > (SIZE_MAX - 9) / 10) return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= cur->size()) return nullptr;
      cur = &(*cur)[index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return cur;
    ptr.remove_prefix(slash + 1);
  }
}

}  // namespace json
