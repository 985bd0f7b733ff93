#pragma once
// The model service's model list.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "core/util/fail.hpp"
#include "https/client.hpp"

namespace modelservice {

// GET {base_url}/models with the bearer key: the model ids in answer order,
// or "transport: …", "HTTP {status}: {first line}" (with the answer's facts,
// `host` among them), "answer was not JSON: …".
Result<std::vector<std::string>> probe_models(std::string_view base_url, std::string_view key, std::string_view host);

// The request probe_models sends, for callers that send several at once.
https::Request model_list_request(std::string_view base_url, std::string_view key);

// The pure half of probe_models: an outcome of the request made into ids.
Result<std::vector<std::string>> read_model_list(const Expected<https::Response, std::string>& outcome,
                                                 std::string_view host);

// The ids of "data"[*]."id" that are texts, in order, duplicates kept.
std::vector<std::string> model_ids(const json::Value& answer);

}  // namespace modelservice
