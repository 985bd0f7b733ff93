#include "commands/fc_releases.hpp"

#include "fc/releases.hpp"

namespace commands {

Fail about_function(const Fail& fail, const std::string& name, const std::string& region) {
  return is_missing_function(fail) ? missing_function(fail, name, region) : fail;
}

Result<json::Value> listed_items(const FcTarget& target, const std::string& name, const openapi::Request& first,
                                 const char* member, std::size_t max_pages) {
  auto page = [&](const std::optional<std::string>& token) -> Result<json::Value> {
    openapi::Request request = first;
    if (token) request.query.emplace_back("nextToken", *token);
    auto answer = send_fc(target, std::move(request));
    if (!answer) return unexpected(about_function(answer.error(), name, target.signer.region));
    return answer;
  };
  return fc::all_items(first.action, member, page, max_pages);
}

}  // namespace commands
