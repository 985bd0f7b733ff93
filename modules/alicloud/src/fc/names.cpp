#include "fc/names.hpp"

#include "text/text.hpp"
#include "core/util/utf8.hpp"

namespace fc {

bool is_path_segment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '/' || c == '?' || c == '#' || c == '%' || c == '\\') return false;
  }
  // Unicode white space (such as U+00A0) is refused as well.
  std::size_t pos = 0;
  while (pos < name.size()) {
    std::size_t len = 0;
    auto cp = util::utf8::decode_at(name, pos, len);
    if (!cp || util::utf8::is_white_space(*cp)) return false;
    pos += len;
  }
  return true;
}

std::string bad_function_name(std::string_view name) {
  return "function name " + text::quoted(name) + " must be a single path segment";
}

}  // namespace fc
