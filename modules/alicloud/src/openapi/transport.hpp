#pragma once
// Sending a signed request and reading its answer as JSON.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "core/util/fail.hpp"
#include "https/client.hpp"
#include "openapi/signing.hpp"

namespace openapi {

enum class Progress { Hidden, Shown };

// One request, no retry; the HTTPS client's default time limits. Only the
// request's own headers are set; the HTTPS client adds what the protocol
// itself needs.
Result<json::Value> send_signed(const SignedRequest& request, Progress progress = Progress::Hidden,
                                std::size_t answer_cap = https::CONTROL_PLANE_ANSWER_CAP);

// The same for a request signed by its body's digest: `body` produces the
// bytes that were hashed. A failure to produce them is a transport failure.
Result<json::Value> send_signed(const SignedRequest& request, const https::BodySource& body, Progress progress,
                                std::size_t answer_cap = https::CONTROL_PLANE_ANSWER_CAP);

// The exchange itself: the answer as it came (or the transport's failure),
// for a caller that looks at it before reading it. `body`, when given, is
// sent in place of the request's own body.
// `answer_headers` names the answer's further headers to hand back.
Expected<https::Response, std::string> exchange(const SignedRequest& request, const https::BodySource* body,
                                                Progress progress,
                                                std::size_t answer_cap = https::CONTROL_PLANE_ANSWER_CAP,
                                                const std::vector<std::string>& answer_headers = {});

// The methods the transport sends: GET, PUT, POST and DELETE, upper case.
bool is_sendable_method(std::string_view method);

// How an outcome of the HTTPS client becomes JSON or a failure. An answer
// with an error status keeps its facts (answer_failure) beside the message.
Result<json::Value> read_answer(const Expected<https::Response, std::string>& outcome);

// The facts of an answer with an error status: its status, and the
// service's Code, Message and RequestId when the body is a JSON object that
// has them (errorCode and errorMessage too); the body's first characters as
// the message when it is not JSON; the request id of the x-acs-request-id
// header when the body names none. The action and the host are the
// caller's to fill in.
HttpFailure answer_failure(const https::Response& response);

}  // namespace openapi
