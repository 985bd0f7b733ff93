#include "openapi/account.hpp"

#include "core/text/text.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/products.hpp"
#include "openapi/request.hpp"

namespace openapi {

Result<std::string> account_id(const Credentials& credentials) {
  Request request;
  request.product = std::string(STS.name);
  request.action = "GetCallerIdentity";
  request.answer_cap = https::CREDENTIALS_ANSWER_CAP;
  request.version = std::string(STS.version);
  auto answer = send(credentials, std::move(request));
  if (!answer) return unexpected(std::move(answer).error());
  if (answer->is_object()) {
    auto it = answer->find("AccountId");
    if (it != answer->end() && it->is_string()) {
      // The id becomes part of the fc host name.
      std::string id = it->get<std::string>();
      if (!is_account_id(id)) {
        return error_fail("GetCallerIdentity returned an AccountId that is not all digits: " +
                          text::quoted(text::bounded(id)));
      }
      return id;
    }
  }
  return error_fail("GetCallerIdentity returned no AccountId");
}

}  // namespace openapi
