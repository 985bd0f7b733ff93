#pragma once
// The listings of Function Compute come in pages chained by "nextToken";
// every listing walks them through each_page.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/util/fail.hpp"

namespace fc {

// One page of a listing: the first without a token, the next ones with the
// token the page before ended with.
using PageFetch = std::function<Result<json::Value>(const std::optional<std::string>& token)>;

// What is done with a page's answer, before its token is followed.
using PageTake = std::function<Result<>(json::Value& answer)>;

inline constexpr std::size_t MAX_FUNCTION_PAGES = 1000;
inline constexpr std::size_t MAX_TRIGGER_PAGES = 100;

// Every page of the listing named by `action` ("ListFunctions"), each
// handed to `take` as it arrives, following its "nextToken" until a page
// has none (null or empty). More than `max_pages` pages, a token that is
// not text, or one that comes back, is a failure naming the action.
Result<> each_page(std::string_view action, const PageFetch& fetch, const PageTake& take, std::size_t max_pages);

// Every page of ListFunctions gathered as one answer {"functions":[…]},
// each function's environment hidden (hide_environment).
Result<json::Value> all_function_pages(const PageFetch& fetch, std::size_t max_pages = MAX_FUNCTION_PAGES);

}  // namespace fc
