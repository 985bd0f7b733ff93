#include "fc/pages.hpp"

#include <set>

#include "core/text/text.hpp"
#include "fc/answers.hpp"

namespace fc {

Result<> each_page(std::string_view action, const PageFetch& fetch, const PageTake& take, std::size_t max_pages) {
  const std::string name(action);
  std::set<std::string> followed;
  std::optional<std::string> token;
  for (std::size_t page = 1;; ++page) {
    if (page > max_pages) {
      return error_fail(name + " still had a nextToken after " + std::to_string(max_pages) + " pages");
    }
    auto answer = fetch(token);
    if (!answer) return unexpected(std::move(answer).error());
    TRY(take(*answer));
    const json::Value* next = answer->is_object() ? json::pointer(*answer, "/nextToken") : nullptr;
    if (!next || next->is_null() || (next->is_string() && next->get_ref<const std::string&>().empty())) break;
    if (!next->is_string())
      return error_fail(name + " page " + std::to_string(page) + " has a nextToken that is not text");
    // A token seen before would send the same pages round for ever.
    if (!followed.insert(next->get<std::string>()).second) {
      return error_fail(name + " page " + std::to_string(page) + " repeats the earlier nextToken " +
                        text::quoted(text::bounded(next->get_ref<const std::string&>())));
    }
    token = next->get<std::string>();
  }
  return {};
}

Result<json::Value> all_function_pages(const PageFetch& fetch, std::size_t max_pages) {
  json::Value functions = json::Value::array();
  auto take = [&functions](json::Value& answer) -> Result<> {
    if (!answer.is_object()) return {};
    auto it = answer.find("functions");
    if (it == answer.end() || !it->is_array()) return {};
    for (auto& function : *it) {
      hide_environment(function);
      functions.push_back(std::move(function));
    }
    return {};
  };
  TRY(each_page("ListFunctions", fetch, take, max_pages));
  json::Value all = json::Value::object();
  all["functions"] = std::move(functions);
  return all;
}

}  // namespace fc
