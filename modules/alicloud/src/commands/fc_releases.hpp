#pragma once
// What the version and alias commands share: their listings, every page.
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/parse.hpp"
#include "commands/fc.hpp"
#include "core/json/json.hpp"
#include "core/util/fail.hpp"
#include "openapi/request.hpp"

namespace commands {

// Every item of `member` of every page of the listing `first` asks for,
// following each page's nextToken. A function that does not exist is said
// so by name.
Result<json::Value> listed_items(const FcTarget& target, const std::string& name, const openapi::Request& first,
                                 const char* member, std::size_t max_pages);

// `fc versions` and `fc aliases`: the function's whole listing, printed once
// the last page has arrived (a listing cut short by a failing page is never
// taken for the whole), as `{"<member>":[…]}` through the query with --json,
// else as `text` words it.
Result<> print_listing(const cli::Parsed& args, const openapi::Request& first, const char* member,
                       std::size_t max_pages, std::string (*text)(const json::Value& items));

// The failure of a request about one function: the service's answer that
// the function does not exist told as "function NAME does not exist in
// REGION"; any other (a missing alias or version among them) as it is.
Fail about_function(const Fail& fail, const std::string& name, const std::string& region);

}  // namespace commands
