/*
 * Converts a parsed Node into an ordered_json Value; parse chains parse_tree with this conversion.
 */
#include "core/json/json.hpp"

namespace json {

Value to_value(const Node& n) {
  switch (n.type) {
    case Node::Type::Null: return nullptr;
    case Node::Type::Bool: return n.boolean;
    case Node::Type::Unsigned: return n.unsigned_number;
    case Node::Type::Integer: return n.integer;
    case Node::Type::Float: return n.floating;
    case Node::Type::String: return n.string;
    case Node::Type::Array: {
      Value v = Value::array();
      for (const auto& item : n.items) v.push_back(to_value(item));
      return v;
    }
    case Node::Type::Object: {
      Value v = Value::object();
      // Assigning by key keeps the first insertion slot for a repeated name but overwrites its
      // value, so the member keeps its first position and its last value.
      for (const auto& [key, member] : n.members) v[key] = to_value(member);
      return v;
    }
  }
  return nullptr;
}

Expected<Value, std::string> parse(std::string_view text) {
  TRY_ASSIGN(const Node tree, parse_tree(text));
  return to_value(tree);
}

}  // namespace json
