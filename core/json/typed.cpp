/*
 * Typed reading helpers over Node. Each helper checks a node's kind and returns its value, or a
 * fault naming the kind found, the kind expected and the node's position. object walks an object's
 * members against a list of named fields and calls each field's reader on its value. It ignores
 * unlisted members and refuses a listed name seen twice; callers check for missing fields
 * themselves with missing_field.
 */
#include "core/json/typed.hpp"

#include <span>

namespace json::typed {

namespace {
// The kind of value only: the value itself is read text, and a misplaced
// secret in the wrong member must not come back in the message.
std::string describe(const Node& n) {
  switch (n.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return "boolean";
    case Node::Type::Unsigned:
    case Node::Type::Integer: return "integer";
    case Node::Type::Float: return "floating point";
    case Node::Type::String: return "string";
    case Node::Type::Array: return "sequence";
    case Node::Type::Object: return "map";
  }
  return "value";
}
}  // namespace

std::string invalid_type(const Node& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected) + at(found.line, found.column);
}

Expected<std::string, std::string> string(const Node& n) {
  if (n.type != Node::Type::String) return unexpected(invalid_type(n, "a string"));
  return n.string;
}

Expected<std::optional<std::string>, std::string> optional_string(const Node& n) {
  // null reads as an empty optional; any other non-string is a type fault.
  if (n.type == Node::Type::Null) return std::optional<std::string>();
  if (n.type != Node::Type::String) return unexpected(invalid_type(n, "a string"));
  return std::optional<std::string>(n.string);
}

namespace {
Status walk(const Node& n, std::string_view expected, std::span<const Field> fields) {
  if (n.type != Node::Type::Object) return unexpected(invalid_type(n, expected));
  std::vector<bool> seen(fields.size(), false);
  for (std::size_t m = 0; m < n.members.size(); ++m) {
    const auto& [name, value] = n.members[m];
    // Linear search by name; index ends equal to fields.size() when the member is not listed.
    std::size_t index = 0;
    for (const Field& f : fields) {
      if (f.name == name) break;
      ++index;
    }
    if (index == fields.size()) continue;
    // The duplicate is reported at the second key's position: column 18 in
    // {"name":"a","name":"b"}.
    if (seen[index]) {
      auto [line, column] = n.key_positions[m];
      return unexpected("duplicate field `" + name + "`" + at(line, column));
    }
    seen[index] = true;
    // The first fault from a field reader ends the walk, and later members are not read.
    TRY(fields[index].read(value));
  }
  return {};
}
}  // namespace

Status object(const Node& n, std::string_view expected, std::initializer_list<Field> fields) {
  return walk(n, expected, std::span<const Field>(fields.begin(), fields.size()));
}

Status sequence(const Node& n, const std::function<Status(const Node&)>& element) {
  if (n.type != Node::Type::Array) return unexpected(invalid_type(n, "a sequence"));
  // Stops at the first element that fails.
  for (const auto& item : n.items) TRY(element(item));
  return {};
}

std::string missing_field(std::string_view name, const Node& object) {
  return "missing field `" + std::string(name) + "`" + at(object.line, object.column);
}

}  // namespace json::typed
