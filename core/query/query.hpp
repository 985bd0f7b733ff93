#pragma once
// JMESPath (jmespath.org) over the tool's JSON tree: an expression is
// compiled once, before anything is read or sent, then evaluated on the
// document a command would print. Failures carry JMESPath's error
// kind, so scripts and messages can name it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"

namespace query {

struct Node;

struct Expression {
  std::shared_ptr<const Node> root;
};

struct Failure {
  // "syntax", "unknown-function", "invalid-arity", "invalid-type" or
  // "invalid-value".
  std::string kind;
  // A compile failure: "unexpected token at column 12: \"]\"", "unknown
  // function at column 1: \"lenght\"", the column counted in characters
  // from 1. A run-time failure names the function and what it was given.
  std::string message;
};

// Syntax, unknown functions and argument counts are all found here.
Expected<Expression, Failure> compile(std::string_view text);

// The result is a value of its own; the document is only read.
Expected<json::Value, Failure> evaluate(const Expression& expression, const json::Value& document);

// The built-in functions' names, in the order JMESPath lists them.
std::string_view builtin_names();

}  // namespace query
