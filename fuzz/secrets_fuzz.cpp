// The secrets configuration and the KEY=VALUE environment file over
// arbitrary bytes (each input is read both ways).
#include <cstdlib>
#include <string>

#include "core/config/secrets.hpp"
#include "core/util/utf8.hpp"
#include "fuzz.hpp"

namespace {

bool key_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // "~/" expands against HOME; a fixed one keeps runs reproducible.
  ::setenv("HOME", "/home/fuzz", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);

  if (auto path = config::secrets::parse(input)) {
    FUZZ_REQUIRE(!path->empty());
    FUZZ_REQUIRE(util::utf8::trim(*path) == *path || path->rfind("/home/fuzz/", 0) == 0);
  }

  const auto pairs = config::secrets::parse_env_file(input);
  for (const auto& [key, value] : pairs) {
    FUZZ_REQUIRE(!key.empty());
    for (unsigned char c : key) FUZZ_REQUIRE(key_char(c));
    FUZZ_REQUIRE(value.find('\n') == std::string::npos);
    FUZZ_REQUIRE(fuzz::contains(input, key));
    FUZZ_REQUIRE(fuzz::contains(input, value));
  }
  // Carriage-return line ends read like plain ones.
  if (input.find('\r') == std::string_view::npos) {
    FUZZ_REQUIRE(config::secrets::parse_env_file(with_crlf(input)) == pairs);
  }
  return 0;
}
