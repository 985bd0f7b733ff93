/*
 * A hand-written recursive-descent JSON parser that builds Node trees carrying positions. Parser
 * walks a string_view through advance, which keeps line and column. value dispatches on the first
 * character to literal, string, number, array or object, and the two containers recurse back into
 * value with a depth counter. Only the first failure is kept, as a fault name plus a position and
 * never the text read; parse_tree then allows only white space after the single value.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/json/json.hpp"
#include "core/util/utf8.hpp"

namespace json {

namespace {

// Nesting cap on arrays and objects, so deep input fails with an error instead of exhausting the
// stack.
constexpr int MAX_DEPTH = 128;

struct Parser {
  std::string_view s;
  std::size_t pos = 0;
  std::size_t line = 1, column = 0;
  std::string error;

  bool fail(const std::string& what) {
    // Only the first fault is recorded; a later call leaves it unchanged.
    if (error.empty()) error = what + at(line, column);
    return false;
  }
  bool eof() const { return pos >= s.size(); }
  char peek() const { return s[pos]; }
  // Column counts the characters consumed on the current line and is 0 before the first one, so a
  // position names the last character read. Inside strings, a multi-byte UTF-8 sequence counts
  // once.
  void advance() {
    if (s[pos] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
    ++pos;
  }
  void skip_ws() {
    while (!eof()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        advance();
      } else {
        break;
      }
    }
  }
  void mark(Node& n) const {
    n.line = line;
    n.column = column;
  }

  // A mismatching character is consumed before failing, so the position points at it: for nux the
  // x is read, giving column 3.
  bool literal(std::string_view word) {
    for (char c : word) {
      if (eof()) return fail("EOF while parsing a value");
      if (peek() != c) {
        advance();
        return fail("expected ident");
      }
      advance();
    }
    return true;
  }

  // Reads exactly four hex digits, most significant first: 00e9 gives 0xE9.
  bool hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) return fail("EOF while parsing a string");
      char c = peek();
      advance();
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else return fail("invalid escape");
      out = out * 16 + d;
    }
    return true;
  }

  bool string(std::string& out) {
    advance();  // opening quote
    for (;;) {
      if (eof()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      // Raw bytes below 0x20 must be escaped inside JSON strings.
      if (c < 0x20) {
        advance();
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c == '\\') {
        advance();
        if (eof()) return fail("EOF while parsing a string");
        char e = peek();
        advance();
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            unsigned cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (pos + 1 >= s.size() || s[pos] != '\\' || s[pos + 1] != 'u') {
                return fail("unexpected end of hex escape");
              }
              advance();
              advance();
              unsigned lo = 0;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
              // Combines the pair: D83D with DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            }
            util::utf8::append(out, cp);
            break;
          }
          default: return fail("invalid escape");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        advance();
        continue;
      }
      std::size_t len = 0;
      // Non-ASCII bytes must decode as one sequence of length len. It is copied unchanged and
      // counted as a single column, bypassing advance.
      if (!util::utf8::decode_at(s, pos, len)) {
        advance();
        return fail("invalid unicode code point");
      }
      out.append(s.substr(pos, len));
      pos += len;
      ++column;
    }
  }

  bool number(Node& n) {
    std::size_t start = pos;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (eof()) return fail("EOF while parsing a value");
    // A leading zero may not be followed by another digit: 01 fails at column 2, after the 1 is
    // consumed.
    if (peek() == '0') {
      advance();
      if (!eof() && peek() >= '0' && peek() <= '9') {
        advance();
        return fail("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    } else {
      advance();
      return fail("invalid number");
    }
    bool is_float = false;
    if (!eof() && peek() == '.') {
      is_float = true;
      advance();
      if (eof() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!eof() && (peek() == '+' || peek() == '-')) advance();
      if (eof() || peek() < '0' || peek() > '9') return fail("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string digits(s.substr(start, pos - start));
    // Integers go to strtoll or strtoull depending on the sign. errno is cleared first because
    // these functions set it only on error. On ERANGE the value falls through to strtod, so
    // 18446744073709551616 becomes a Float instead of failing.
    if (!is_float) {
      errno = 0;
      if (negative) {
        long long v = std::strtoll(digits.c_str(), nullptr, 10);
        if (errno == 0) {
          n.type = Node::Type::Integer;
          n.integer = v;
          return true;
        }
      } else {
        unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
        if (errno == 0) {
          n.type = Node::Type::Unsigned;
          n.unsigned_number = v;
          return true;
        }
      }
    }
    double d = std::strtod(digits.c_str(), nullptr);
    // Overflow to infinity is refused, as in 1e400; underflow is accepted as a tiny or zero
    // double.
    if (!std::isfinite(d)) return fail("number out of range");
    n.type = Node::Type::Float;
    n.floating = d;
    return true;
  }

  bool value(Node& n, int depth) {
    skip_ws();
    if (eof()) return fail("EOF while parsing a value");
    char c = peek();
    switch (c) {
      case 'n':
        if (!literal("null")) return false;
        n.type = Node::Type::Null;
        break;
      case 't':
        if (!literal("true")) return false;
        n.type = Node::Type::Bool;
        n.boolean = true;
        break;
      case 'f':
        if (!literal("false")) return false;
        n.type = Node::Type::Bool;
        break;
      case '"':
        n.type = Node::Type::String;
        if (!string(n.string)) return false;
        break;
      case '[':
        // depth counts the containers already open, and the check runs before descending, so at
        // most 128 levels nest.
        if (depth >= MAX_DEPTH) return fail("recursion limit exceeded");
        if (!array(n, depth + 1)) return false;
        break;
      case '{':
        if (depth >= MAX_DEPTH) return fail("recursion limit exceeded");
        if (!object(n, depth + 1)) return false;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (!number(n)) return false;
          break;
        }
        advance();
        return fail("expected value");
    }
    // The position is taken after the value, so for a container it falls just past the closing
    // bracket or brace; missing-field messages use it.
    mark(n);
    return true;
  }

  bool array(Node& n, int depth) {
    n.type = Node::Type::Array;
    advance();
    skip_ws();
    if (eof()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      return true;
    }
    for (;;) {
      // The element is appended first and then filled in place; on failure parse_tree discards the
      // partial tree.
      n.items.emplace_back();
      if (!value(n.items.back(), depth)) return false;
      skip_ws();
      if (eof()) return fail("EOF while parsing a list");
      char c = peek();
      advance();
      if (c == ']') return true;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      // A comma followed directly by ] is reported as a trailing comma, not as a missing value.
      if (!eof() && peek() == ']') {
        advance();
        return fail("trailing comma");
      }
    }
  }

  bool object(Node& n, int depth) {
    n.type = Node::Type::Object;
    advance();
    skip_ws();
    if (eof()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      return true;
    }
    for (;;) {
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      std::string key;
      if (!string(key)) return false;
      // Position just after the key's closing quote, kept in step with members so that
      // duplicate-field messages can point at the key.
      n.key_positions.emplace_back(line, column);
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != ':') {
        advance();
        return fail("expected `:`");
      }
      advance();
      // Repeated names are all kept here; to_value and the typed walker each decide how a repeat
      // is handled.
      n.members.emplace_back(std::move(key), Node{});
      if (!value(n.members.back().second, depth)) return false;
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      char c = peek();
      advance();
      if (c == '}') return true;
      if (c != ',') return fail("expected `,` or `}`");
      skip_ws();
      if (!eof() && peek() == '}') {
        advance();
        return fail("trailing comma");
      }
    }
  }
};

}  // namespace

Node::Node() = default;
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

// Suffix added to every fault text; it holds only numbers, never content that was read.
std::string at(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Expected<Node, std::string> parse_tree(std::string_view text) {
  Parser p{text};
  Node root;
  if (!p.value(root, 0)) return unexpected(std::move(p.error));
  p.skip_ws();
  // One trailing character is consumed so the position points at it: {"a":1} x gives column 9.
  if (!p.eof()) {
    p.advance();
    p.fail("trailing characters");
    return unexpected(std::move(p.error));
  }
  return root;
}

}  // namespace json
