#pragma once
// Readiness of libcurl for the HTTPS client: loaded, complete, recent enough
// and built on OpenSSL 3. The client asks before its first libcurl call, so
// a missing or unsuitable library fails the request that needed it instead
// of ending the process from inside a stub.
#include <string>
#include <string_view>

#include "core/util/expected.hpp"

namespace lazy {

// libcurl 7.85.0 brought CURLOPT_PROTOCOLS_STR, the newest option the
// client sets.
inline constexpr unsigned CURL_OLDEST_VERSION_NUM = 0x075500;
inline constexpr std::string_view CURL_OLDEST_VERSION = "7.85.0";

// Loads libcurl once, resolves every entry point the stubs stand in for,
// checks the build and runs its global initialisation. The error is one line.
Expected<void, std::string> curl_ready();

// Whether a libcurl that reports these facts (curl_version_info) will do.
// `ssl_version` is empty when it has no TLS at all. The root-store hook
// hands OpenSSL objects across, so another TLS library would be called with
// pointers it does not understand.
Expected<void, std::string> check_curl_build(unsigned version_num, std::string_view version,
                                             std::string_view ssl_version);

}  // namespace lazy
