#include "openapi/pages.hpp"

#include <set>

#include "core/text/text.hpp"
#include "openapi/products.hpp"

namespace openapi {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The member at `path`, or null when some step is missing or not an object.
json::Value* member_at(json::Value& answer, const ListPath& path) {
  json::Value* at = &answer;
  for (const auto& name : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(name);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// The answer's token for the next page, with the member's own spelling,
// which is also the parameter the next request carries it in. Null, absent
// or empty: no next page by token.
Result<std::optional<std::pair<std::string, std::string>>> next_token(const json::Value& answer,
                                                                      const std::string& action, std::size_t page) {
  using Token = std::optional<std::pair<std::string, std::string>>;
  if (!answer.is_object()) return Token();
  for (const char* name : {"NextToken", "nextToken"}) {
    auto it = answer.find(name);
    if (it == answer.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return error_fail(action + " page " + std::to_string(page) + " has a " + name + " that is not text");
    }
    if (it->get_ref<const std::string&>().empty()) continue;
    return Token(std::pair<std::string, std::string>(name, it->get<std::string>()));
  }
  return Token();
}

// A whole number the answer gives under `name`, when it gives one.
std::optional<long long> whole_number(const json::Value& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<long long>();
}

}  // namespace

Result<ListPath> list_path(std::string_view words) {
  const std::string given(words);
  if (words.ends_with("[]")) words.remove_suffix(2);
  ListPath path;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = words.find('.', start);
    const std::string_view name =
        words.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    bool ok = !name.empty();
    for (char c : name) ok = ok && is_name_char(c);
    if (!ok) {
      return usage_fail("--pager-path " + text::quoted(given) +
                        " is not a path of member names joined by \".\", such as Instances.Instance");
    }
    path.emplace_back(name);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return path;
}

std::string path_text(const ListPath& path) {
  std::string out;
  for (const auto& name : path) out += (out.empty() ? "" : ".") + name;
  return out;
}

Result<ListPath> find_list(const json::Value& answer) {
  std::vector<ListPath> found;
  if (answer.is_object()) {
    for (auto member = answer.begin(); member != answer.end(); ++member) {
      if (member->is_array()) found.push_back({member.key()});
      if (!member->is_object()) continue;
      for (auto inner = member->begin(); inner != member->end(); ++inner) {
        if (inner->is_array()) found.push_back({member.key(), inner.key()});
      }
    }
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    return error_fail("the answer holds no list to merge \xE2\x80\x94 name it with --pager-path");
  }
  std::string names;
  for (const auto& path : found) names += (names.empty() ? "" : ", ") + path_text(path);
  return error_fail("the answer holds more than one list (" + names + ") \xE2\x80\x94 name one with --pager-path");
}

std::optional<std::pair<std::string, std::string>> raised_page_size(std::string_view product, std::string_view action,
                                                                    const QueryPairs& query) {
  const std::string label = host_label(product);
  for (const auto& size : PAGE_SIZES) {
    if (size.product != label || size.action != action) continue;
    for (const auto& [name, value] : query) {
      if (name == size.parameter) return std::nullopt;
    }
    return std::pair<std::string, std::string>(size.parameter, size.most);
  }
  return std::nullopt;
}

Result<json::Value> all_pages(std::string_view action_name, const PageFetch& fetch, std::optional<ListPath> path,
                              std::size_t max_pages) {
  const std::string action(action_name);
  json::Value items = json::Value::array();
  std::set<std::string> tokens;
  std::optional<long long> last_number;
  QueryPairs extra;
  for (std::size_t page = 1;; ++page) {
    if (page > max_pages) {
      return error_fail(action + " still had another page after " + std::to_string(max_pages) + " pages");
    }
    TRY_ASSIGN(json::Value answer, fetch(extra));
    if (!path) {
      TRY_ASSIGN(path, find_list(answer));
    }
    json::Value* list = member_at(answer, *path);
    if (list && !list->is_null()) {
      if (!list->is_array()) {
        return error_fail(action + " page " + std::to_string(page) + " holds " + path_text(*path) +
                          " that is not a list");
      }
      for (auto& item : *list) items.push_back(std::move(item));
    }

    TRY_ASSIGN(const auto token, next_token(answer, action, page));
    if (token) {
      // A token seen before would send the same pages round for ever.
      if (!tokens.insert(token->second).second) {
        return error_fail(action + " page " + std::to_string(page) + " repeats the earlier " + token->first + " " +
                          text::quoted(text::bounded(token->second)));
      }
      extra = {*token};
      continue;
    }
    if (!answer.is_object()) break;
    const auto number = whole_number(answer, "PageNumber");
    const auto size = whole_number(answer, "PageSize");
    const auto total = whole_number(answer, "TotalCount");
    if (!number || !size || !total || *size <= 0 || *number < 1) break;
    // A service that answers the same page again would be asked for the
    // next one for ever.
    if (last_number && *number <= *last_number) {
      return error_fail(action + " page " + std::to_string(page) + " answers PageNumber " + std::to_string(*number) +
                        " again");
    }
    last_number = number;
    if (*number >= (*total + *size - 1) / *size) break;
    extra = {{"PageNumber", std::to_string(*number + 1)}};
  }

  // The merged document holds the list alone, under the path it had.
  json::Value merged = std::move(items);
  for (auto it = path->rbegin(); it != path->rend(); ++it) {
    json::Value outer = json::Value::object();
    outer[*it] = std::move(merged);
    merged = std::move(outer);
  }
  return merged;
}

}  // namespace openapi
