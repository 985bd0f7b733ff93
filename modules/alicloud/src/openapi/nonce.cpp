#include "openapi/nonce.hpp"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace openapi {

std::string uuid_v4_text(std::array<unsigned char, 16> bytes) {
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += DIGITS[bytes[i] >> 4];
    out += DIGITS[bytes[i] & 0x0F];
  }
  return out;
}

Expected<std::string, std::string> new_nonce() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(std::string("no random source: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return uuid_v4_text(bytes);
}

}  // namespace openapi
