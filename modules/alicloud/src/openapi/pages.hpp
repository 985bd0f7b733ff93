#pragma once
// Every page of a listing as one document, the way the provider's own CLI
// merges them with --pager: an answer names its next page by a NextToken
// (or nextToken), or by PageNumber, PageSize and TotalCount; the list of
// every page is gathered under the path it has in the answer, and the
// merged document holds that list alone. Each page is fetched by the
// caller, so every one is a request of its own, signed like any other.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "core/util/fail.hpp"
#include "openapi/signing.hpp"

namespace openapi {

// Member names from the answer's top down to its list: {"Instances",
// "Instance"} for Instances.Instance.
using ListPath = std::vector<std::string>;

inline constexpr std::size_t MAX_PAGES = 1000;

// "Instances.Instance" (a trailing "[]", as the provider's CLI writes it,
// is allowed): member names of letters, digits, "_" and "-", joined by
// ".". Anything else is a usage fault naming --pager-path.
Result<ListPath> list_path(std::string_view words);

// "Instances.Instance"
std::string path_text(const ListPath& path);

// The one list of an answer, searched as deep as the provider's CLI finds
// one: an array member of the answer, or an array member of an object
// member (Instances.Instance). No array, or more than one, is a failure
// that asks for --pager-path.
Result<ListPath> find_list(const json::Value& answer);

// The page size a listing takes when the parameter is known: ListFunctions
// of fc takes `limit` up to 100, DescribeUserDomains of cdn `PageSize` up
// to 500.
struct PageSize {
  std::string_view product;  // as the product table spells it
  std::string_view action;
  std::string_view parameter;
  std::string_view most;
};

inline constexpr PageSize PAGE_SIZES[] = {
    {"fc", "ListFunctions", "limit", "100"},
    {"cdn", "DescribeUserDomains", "PageSize", "500"},
};

// The listing's page size parameter at its most, when the table knows the
// action and `query` does not already set that parameter.
std::optional<std::pair<std::string, std::string>> raised_page_size(std::string_view product, std::string_view action,
                                                                    const QueryPairs& query);

// One page: the first with `extra` empty, every later one with the query
// parameter that names it (NextToken=…, PageNumber=…).
using PageFetch = std::function<Result<json::Value>(const QueryPairs& extra)>;

// Every page, from the first until an answer names no next page, merged
// into {…path…: [every item]}. With no `path` the first answer's one list
// is taken (find_list). A token or page number that comes back, more than
// `max_pages` pages, or a page whose list is not an array, is a failure
// naming `action` and the page.
Result<json::Value> all_pages(std::string_view action, const PageFetch& fetch, std::optional<ListPath> path,
                              std::size_t max_pages = MAX_PAGES);

}  // namespace openapi
