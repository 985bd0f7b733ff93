#pragma once
// JSON reading and writing. Object members keep their order everywhere.
// Parse failures are described by fault and position only: the text that was
// read is never quoted, since files and answers can hold secrets.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/expected.hpp"

namespace json {

using Value = nlohmann::ordered_json;

// A parsed value together with where it was read, for typed reading.
struct Node {
  enum class Type { Null, Bool, Unsigned, Integer, Float, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::uint64_t unsigned_number = 0;
  std::int64_t integer = 0;
  double floating = 0;
  std::string string;
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
  // Position just after the value (for objects: after the closing brace).
  std::size_t line = 0, column = 0;
  // Position just after each member's name, parallel to `members`.
  std::vector<std::pair<std::size_t, std::size_t>> key_positions;

  // Defined where Node is complete: clang with libstdc++ rejects the
  // implicit ones, which need std::pair<std::string, Node> too early.
  Node();
  Node(const Node&);
  Node(Node&&) noexcept;
  Node& operator=(const Node&);
  Node& operator=(Node&&) noexcept;
  ~Node();
};

// Parses exactly one JSON value; only JSON white space may follow.
Expected<Node, std::string> parse_tree(std::string_view text);

// Generic reading: a member repeated in one object keeps its first position
// and its last value.
Expected<Value, std::string> parse(std::string_view text);

Value to_value(const Node& node);

// One line, no spaces; non-ASCII written as is.
std::string compact(const Value& v);

// Two-space indentation.
std::string pretty(const Value& v);

// RFC 6901 lookup; nullptr when the pointer names nothing.
const Value* pointer(const Value& root, std::string_view ptr);

// " at line L column C"
std::string at(std::size_t line, std::size_t column);

}  // namespace json
