#pragma once
// CDN: certificate upload and forced HTTPS redirect.
#include <string>
#include <string_view>

#include "core/util/fail.hpp"
#include "openapi/signing.hpp"

namespace commands {

constexpr const char* CDN_VERSION = "2018-05-10";

openapi::QueryPairs certificate_query(const std::string& domain, const std::string& cert_name,
                                      const std::string& cert_pem, const std::string& key_pem);

openapi::QueryPairs redirect_query(const std::string& domains);

// The kinds of PEM block a text holds, told by their BEGIN lines.
struct PemBlocks {
  bool certificate = false;  // "-----BEGIN CERTIFICATE-----"
  bool private_key = false;  // PKCS #8 (plain or encrypted), RSA or EC
};
PemBlocks pem_blocks(std::string_view text);

// A usage fault unless the --cert file holds a certificate and the --key
// file a private key; files given the wrong way round are named as such.
// Only the paths and the kinds of block are named, never what the files
// hold: one of them is a private key.
Result<> check_pem_files(std::string_view cert_path, std::string_view cert_text, std::string_view key_path,
                         std::string_view key_text);

}  // namespace commands
