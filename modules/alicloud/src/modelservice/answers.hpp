#pragma once
// How the model service's answers are read: an error answer's line and
// facts, a success answer's JSON, a chat answer's reply and early stop.
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "core/util/fail.hpp"
#include "https/client.hpp"

namespace modelservice {

// The first line of an error answer's body, at most 200 characters, made
// safe for a terminal; an unreadable body counts as empty.
std::string error_line(const https::Response& response);

// What an error answer said: its status, the service's code, message and
// request id from an OpenAI-compatible body ({"error":{"code","message"}})
// or a DashScope one ({"code","message","request_id"}), the request id
// header when the body names none, and the host. A body that is not JSON
// is all the service said: it is the message. A body cut short is not the
// service's word: only the status is kept.
HttpFailure answer_failure(const https::Response& response, std::string_view host);

// A success answer's body as JSON, or "answer was not JSON: …".
Expected<json::Value, std::string> answer_json(const https::Response& response);

}  // namespace modelservice
