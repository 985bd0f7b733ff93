#include "fc/zip.hpp"

namespace fc {

bool starts_like_zip(std::string_view head) {
  using namespace std::string_view_literals;
  return head.starts_with("PK\x03\x04"sv) || head.starts_with("PK\x05\x06"sv);
}

}  // namespace fc
