#pragma once
// CDN: certificate upload and forced HTTPS redirect.
#include <string>

#include "openapi/signing.hpp"

namespace commands {

constexpr const char* CDN_VERSION = "2018-05-10";

openapi::QueryPairs certificate_query(const std::string& domain, const std::string& cert_name,
                                      const std::string& cert_pem, const std::string& key_pem);

openapi::QueryPairs redirect_query(const std::string& domains);

}  // namespace commands
