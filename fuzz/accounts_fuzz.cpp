// The accounts file reader over arbitrary bytes. What the strict typed
// reading accepts must be what the generic reading sees in the same text.
#include "core/json/json.hpp"
#include "core/util/utf8.hpp"
#include "fleet/accounts.hpp"
#include "fuzz.hpp"
#include "modelservice/hosts.hpp"

namespace {

std::optional<std::string> optional_text(const json::Value& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

const json::Value& list_or_empty(const json::Value& object, const char* name) {
  static const json::Value empty = json::Value::array();
  auto it = object.find(name);
  return it == object.end() ? empty : *it;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  auto file = fleet::parse_accounts(input, modelservice::HOST_NAMES);
  auto generic = json::parse(input);
  if (!file) {
    // One line naming the fault and its place; member names are the
    // reader's own, values are never quoted.
    FUZZ_REQUIRE(fuzz::printable_ascii(file.error()));
    FUZZ_REQUIRE(fuzz::contains(file.error(), " at line "));
    return 0;
  }
  // Each finding is one line of text with its place; names come in quoted
  // form, so no control character is raw. Without hosts to check, the same
  // text reads the same.
  auto unchecked = fleet::parse_accounts(input, {});
  FUZZ_REQUIRE(unchecked.has_value());
  FUZZ_REQUIRE(unchecked->config.accounts.size() == file->config.accounts.size());
  for (const auto& finding : file->findings) {
    FUZZ_REQUIRE(util::utf8::is_valid(finding));
    FUZZ_REQUIRE(fuzz::contains(finding, " at line "));
    for (unsigned char c : finding) FUZZ_REQUIRE(c >= 0x20 && c != 0x7f);
  }
  // Checking hosts only adds findings about hosts, in their places.
  std::size_t next = 0;
  for (const auto& finding : file->findings) {
    if (next < unchecked->findings.size() && finding == unchecked->findings[next]) {
      ++next;
    } else {
      FUZZ_REQUIRE(fuzz::contains(finding, " binds a key to unknown host "));
    }
  }
  FUZZ_REQUIRE(next == unchecked->findings.size());
  const fleet::AccountsConfig* config = &file->config;
  FUZZ_REQUIRE(generic.has_value());
  FUZZ_REQUIRE(generic->is_object());
  FUZZ_REQUIRE(config->default_account == optional_text(*generic, "default"));

  const json::Value& accounts = list_or_empty(*generic, "accounts");
  FUZZ_REQUIRE(accounts.is_array());
  FUZZ_REQUIRE(accounts.size() == config->accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const fleet::Account& account = config->accounts[i];
    const json::Value& raw = accounts[i];
    FUZZ_REQUIRE(raw.is_object());
    FUZZ_REQUIRE(account.name == raw.at("name").get<std::string>());
    FUZZ_REQUIRE(account.purpose == optional_text(raw, "purpose"));
    FUZZ_REQUIRE(account.aliyun_profile == optional_text(raw, "aliyun_profile"));
    FUZZ_REQUIRE(account.region == optional_text(raw, "region"));
    const json::Value& keys = list_or_empty(raw, "keys");
    FUZZ_REQUIRE(keys.size() == account.keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const fleet::KeyBinding& binding = account.keys[k];
      FUZZ_REQUIRE(binding.host == keys[k].at("host").get<std::string>());
      FUZZ_REQUIRE(binding.env == optional_text(keys[k], "env"));
      const json::Value& secrets = list_or_empty(keys[k], "secrets");
      FUZZ_REQUIRE(secrets.size() == binding.secrets.size());
      for (std::size_t s = 0; s < secrets.size(); ++s) {
        FUZZ_REQUIRE(binding.secrets[s] == secrets[s].get<std::string>());
      }
    }
  }
  return 0;
}
