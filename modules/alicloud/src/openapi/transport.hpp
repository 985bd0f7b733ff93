#pragma once
// Sending a signed request and reading its answer as JSON.
#include <string>
#include <string_view>

#include "https/client.hpp"
#include "core/json/json.hpp"
#include "openapi/signing.hpp"
#include "core/util/expected.hpp"

namespace openapi {

enum class Progress { Hidden, Shown };

// One request, no retry; the HTTPS client's default time limits. Only the
// request's own headers are set; the HTTPS client adds what the protocol
// itself needs.
Expected<json::Value, std::string> send_signed(const SignedRequest& request, Progress progress = Progress::Hidden,
                                               std::size_t answer_cap = https::CONTROL_PLANE_ANSWER_CAP);

// The same for a request signed by its body's digest: `body` produces the
// bytes that were hashed. A failure to produce them is a transport failure.
Expected<json::Value, std::string> send_signed(const SignedRequest& request, const https::BodySource& body,
                                               Progress progress,
                                               std::size_t answer_cap = https::CONTROL_PLANE_ANSWER_CAP);

// The exchange itself: the answer as it came (or the transport's failure),
// for a caller that looks at it before reading it. `body`, when given, is
// sent in place of the request's own body.
Expected<https::Response, std::string> exchange(const SignedRequest& request, const https::BodySource* body,
                                                Progress progress,
                                                std::size_t answer_cap = https::CONTROL_PLANE_ANSWER_CAP);

// The methods the transport sends: GET, PUT, POST and DELETE, upper case.
bool is_sendable_method(std::string_view method);

// How an outcome of the HTTPS client becomes JSON or an error text.
Expected<json::Value, std::string> read_answer(const Expected<https::Response, std::string>& outcome);

}  // namespace openapi
