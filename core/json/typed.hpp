#pragma once
// Strict typed reading of records from a parsed tree. Faults read like
// "missing field `name` at line 5 column 3" and never quote what was read:
// a wrong type is named by its kind alone ("invalid type: integer, expected
// a string at …").
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace json::typed {

using Status = Expected<void, std::string>;

std::string invalid_type(const Node& found, std::string_view expected);

Expected<std::string, std::string> string(const Node& n);

// JSON null gives nothing.
Expected<std::optional<std::string>, std::string> optional_string(const Node& n);

// One member a record reads, and how.
struct Field {
  std::string_view name;
  std::function<Status(const Node&)> read;
};

// Reads the members of an object that `fields` names, in document order,
// each with its field's reader; other members are ignored. A named member
// that occurs twice is a fault. `expected` names the record in a type fault.
Status object(const Node& n, std::string_view expected, std::initializer_list<Field> fields);

// Visits the elements of an array in order.
Status sequence(const Node& n, const std::function<Status(const Node&)>& element);

std::string missing_field(std::string_view name, const Node& object);

}  // namespace json::typed
