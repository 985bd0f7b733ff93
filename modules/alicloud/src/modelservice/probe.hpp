#pragma once
// The model service's model list, and how its answers become error texts.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "https/client.hpp"

namespace modelservice {

// GET {base_url}/models with the bearer key: the model ids in answer order,
// or "transport: …", "HTTP {status}: {first line}", "answer was not JSON: …".
Expected<std::vector<std::string>, std::string> probe_models(std::string_view base_url, std::string_view key);

// The request probe_models sends, for callers that send several at once.
https::Request model_list_request(std::string_view base_url, std::string_view key);

// The pure half of probe_models: an outcome of the request made into ids.
Expected<std::vector<std::string>, std::string> read_model_list(const Expected<https::Response, std::string>& outcome);

// The ids of "data"[*]."id" that are texts, in order, duplicates kept.
std::vector<std::string> model_ids(const json::Value& answer);

// The first line of an error answer's body, at most 200 characters, made
// safe for a terminal; an unreadable body counts as empty.
std::string error_line(const https::Response& response);

// A success answer's body as JSON, or "answer was not JSON: …".
Expected<json::Value, std::string> answer_json(const https::Response& response);

}  // namespace modelservice
