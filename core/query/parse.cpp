// A Pratt parser with the binding powers of the reference implementation,
// so that expressions group the way users of other JMESPath tools expect.
#include <limits>
#include <string>

#include "core/query/ast.hpp"
#include "core/text/text.hpp"

namespace query {

namespace {

enum class T {
  Eof,
  Unquoted,
  Quoted,
  Literal,
  Number,
  Dot,
  Star,
  Flatten,
  Filter,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  LParen,
  RParen,
  Comma,
  Colon,
  Pipe,
  Or,
  And,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Current,
  Reference,
};

int binding_power(T t) {
  switch (t) {
    case T::Pipe: return 1;
    case T::Or: return 2;
    case T::And: return 3;
    case T::Eq:
    case T::Ne:
    case T::Lt:
    case T::Le:
    case T::Gt:
    case T::Ge: return 5;
    case T::Flatten: return 9;
    case T::Star: return 20;
    case T::Filter: return 21;
    case T::Dot: return 40;
    case T::Not: return 45;
    case T::LBrace: return 50;
    case T::LBracket: return 55;
    case T::LParen: return 60;
    default: return 0;
  }
}

// Below this a token ends a projection's right side.
constexpr int PROJECTION_STOP = 10;
// Nesting deeper than any real query, and shallow enough for the stack.
constexpr int MAX_DEPTH = 200;
// The compiled tree is at most this many nodes deep, so evaluating and
// freeing it recurses that deep at most: a chain such as a.b.c… nests a
// level for every name without nesting any bracket.
constexpr std::size_t MAX_TOKENS = 2000;

struct Token {
  T type = T::Eof;
  std::string text;  // an identifier's name, a raw string's text
  json::Value literal;
  std::int64_t number = 0;
  std::size_t start = 0, end = 0;  // bytes of the expression
};

struct Parser {
  std::string_view src;
  std::vector<Token> tokens;
  std::size_t at = 0;
  int depth = 0;
  std::optional<Failure> failure;

  // Characters, not bytes, so the caret a user counts to is the column.
  std::size_t column(std::size_t byte) const {
    std::size_t col = 1;
    for (std::size_t i = 0; i < byte && i < src.size(); ++i) {
      if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) ++col;
    }
    return col;
  }

  bool fail_at(std::size_t byte, std::string what, std::string kind = "syntax") {
    if (!failure) failure = Failure{std::move(kind), std::move(what)};
    (void)byte;
    return false;
  }
  bool unexpected_at(std::size_t start, std::size_t end, std::string_view why = {}) {
    std::string shown =
        start >= src.size() ? "the end of the expression" : text::quoted(src.substr(start, end - start));
    std::string message = "unexpected token at column " + std::to_string(column(start)) + ": " + shown;
    if (!why.empty()) message += " (" + std::string(why) + ")";
    return fail_at(start, std::move(message));
  }
  bool unexpected(const Token& token, std::string_view why = {}) { return unexpected_at(token.start, token.end, why); }

  // --- lexer
  bool lex() {
    std::size_t i = 0;
    const std::size_t n = src.size();
    auto push = [&](T type, std::size_t start, std::size_t end) {
      Token t;
      t.type = type;
      t.start = start;
      t.end = end;
      tokens.push_back(std::move(t));
    };
    // Up to the closing delimiter; a backslash keeps the character after it.
    auto until = [&](char close, std::size_t start, std::string& out) {
      std::size_t j = start + 1;
      while (j < n && src[j] != close) {
        if (src[j] == '\\' && j + 1 < n) {
          out += src[j];
          ++j;
        }
        out += src[j];
        ++j;
      }
      if (j >= n) return false;
      i = j + 1;
      return true;
    };
    auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
      std::string out;
      for (std::size_t k = 0; k < s.size();) {
        if (s.compare(k, from.size(), from) == 0) {
          out += to;
          k += from.size();
        } else {
          out += s[k++];
        }
      }
      return out;
    };
    while (i < n) {
      if (tokens.size() >= MAX_TOKENS) {
        return unexpected_at(i, i + 1, "an expression has at most " + std::to_string(MAX_TOKENS) + " tokens");
      }
      const char c = src[i];
      const std::size_t start = i;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
        while (i < n && ((src[i] >= 'a' && src[i] <= 'z') || (src[i] >= 'A' && src[i] <= 'Z') ||
                         (src[i] >= '0' && src[i] <= '9') || src[i] == '_')) {
          ++i;
        }
        push(T::Unquoted, start, i);
        tokens.back().text = std::string(src.substr(start, i - start));
      } else if ((c >= '0' && c <= '9') || c == '-') {
        ++i;
        while (i < n && src[i] >= '0' && src[i] <= '9') ++i;
        if (i - start == 1 && c == '-') return unexpected_at(start, i, "a number needs digits after \"-\"");
        push(T::Number, start, i);
        std::int64_t value = 0;
        const bool negative = c == '-';
        for (std::size_t k = negative ? start + 1 : start; k < i; ++k) {
          const int digit = src[k] - '0';
          if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return unexpected_at(start, i, "the number is too large");
          }
          value = value * 10 + digit;
        }
        tokens.back().number = negative ? -value : value;
      } else if (c == '"') {
        std::string body;
        if (!until('"', start, body)) return unexpected_at(start, n, "the quoted name is not closed");
        auto name = json::parse("\"" + body + "\"");
        if (!name || !name->is_string()) return unexpected_at(start, i, "not a valid quoted name");
        push(T::Quoted, start, i);
        tokens.back().text = name->get<std::string>();
      } else if (c == '\'') {
        std::string body;
        if (!until('\'', start, body)) return unexpected_at(start, n, "the raw string is not closed");
        push(T::Literal, start, i);
        tokens.back().literal = replace_all(std::move(body), "\\'", "'");
      } else if (c == '`') {
        std::string body;
        if (!until('`', start, body)) return unexpected_at(start, n, "the literal is not closed");
        body = replace_all(std::move(body), "\\`", "`");
        auto value = json::parse(body);
        if (!value) {
          // An unquoted string between backticks was once allowed, and
          // expressions written then still use it.
          const std::size_t lead = body.find_first_not_of(" \t\n\r");
          value = json::parse("\"" + (lead == std::string::npos ? std::string() : body.substr(lead)) + "\"");
        }
        if (!value) return unexpected_at(start, i, "not a valid JSON literal");
        push(T::Literal, start, i);
        tokens.back().literal = std::move(*value);
      } else if (c == '[') {
        if (i + 1 < n && src[i + 1] == ']') {
          i += 2;
          push(T::Flatten, start, i);
        } else if (i + 1 < n && src[i + 1] == '?') {
          i += 2;
          push(T::Filter, start, i);
        } else {
          ++i;
          push(T::LBracket, start, i);
        }
      } else if (c == '|' || c == '&') {
        const bool doubled = i + 1 < n && src[i + 1] == c;
        i += doubled ? 2 : 1;
        push(c == '|' ? (doubled ? T::Or : T::Pipe) : (doubled ? T::And : T::Reference), start, i);
      } else if (c == '!' || c == '<' || c == '>') {
        const bool eq = i + 1 < n && src[i + 1] == '=';
        i += eq ? 2 : 1;
        push(c == '!' ? (eq ? T::Ne : T::Not) : c == '<' ? (eq ? T::Le : T::Lt) : (eq ? T::Ge : T::Gt), start, i);
      } else if (c == '=') {
        if (i + 1 >= n || src[i + 1] != '=') return unexpected_at(start, i + 1, "comparison is \"==\"");
        i += 2;
        push(T::Eq, start, i);
      } else {
        T type = T::Eof;
        switch (c) {
          case '.': type = T::Dot; break;
          case '*': type = T::Star; break;
          case ']': type = T::RBracket; break;
          case '{': type = T::LBrace; break;
          case '}': type = T::RBrace; break;
          case '(': type = T::LParen; break;
          case ')': type = T::RParen; break;
          case ',': type = T::Comma; break;
          case ':': type = T::Colon; break;
          case '@': type = T::Current; break;
          default: {
            // One whole character, however many bytes it takes.
            std::size_t j = i + 1;
            while (j < n && (static_cast<unsigned char>(src[j]) & 0xC0) == 0x80) ++j;
            return unexpected_at(start, j);
          }
        }
        ++i;
        push(type, start, i);
      }
    }
    push(T::Eof, n, n);
    return true;
  }

  // --- parser
  const Token& current() const { return tokens[at]; }
  T peek(std::size_t ahead = 0) const { return at + ahead < tokens.size() ? tokens[at + ahead].type : T::Eof; }
  void advance() {
    if (at + 1 < tokens.size()) ++at;
  }
  bool match(T type, std::string_view why = {}) {
    if (peek() != type) return unexpected(current(), why);
    advance();
    return true;
  }

  static Node make(Kind kind, std::vector<Node> children = {}) {
    Node node;
    node.kind = kind;
    node.children = std::move(children);
    return node;
  }

  Node expression(int power) {
    if (++depth > MAX_DEPTH) {
      fail_at(current().start, "unexpected token at column " + std::to_string(column(current().start)) +
                                   ": the expression nests too deeply");
      --depth;
      return {};
    }
    const Token& token = current();
    advance();
    Node left = nud(token);
    while (!failure && power < binding_power(peek())) {
      const Token& next = current();
      advance();
      left = led(next, std::move(left));
    }
    --depth;
    return left;
  }

  Node nud(const Token& token) {
    if (failure) return {};
    switch (token.type) {
      case T::Literal: {
        Node node = make(Kind::Literal);
        node.literal = token.literal;
        return node;
      }
      case T::Unquoted: {
        Node node = make(Kind::Field);
        node.name = token.text;
        return node;
      }
      case T::Quoted: {
        if (peek() == T::LParen) {
          unexpected(current(), "a function's name is not quoted");
          return {};
        }
        Node node = make(Kind::Field);
        node.name = token.text;
        return node;
      }
      case T::Star: {
        Node right = peek() == T::RBracket ? make(Kind::Current) : projection_rhs(binding_power(T::Star));
        return make(Kind::ValueProjection, {make(Kind::Current), std::move(right)});
      }
      case T::Filter: return filter(make(Kind::Current));
      case T::LBrace: return multi_hash();
      case T::LParen: {
        Node inner = expression(0);
        match(T::RParen, "expected \")\"");
        return inner;
      }
      case T::Flatten: {
        Node left = make(Kind::Flatten, {make(Kind::Current)});
        Node right = projection_rhs(binding_power(T::Flatten));
        return make(Kind::Projection, {std::move(left), std::move(right)});
      }
      case T::Not: return make(Kind::Not, {expression(binding_power(T::Not))});
      case T::LBracket: {
        if (peek() == T::Number || peek() == T::Colon) return project_if_slice(make(Kind::Current), index_expression());
        if (peek() == T::Star && peek(1) == T::RBracket) {
          advance();
          advance();
          Node right = projection_rhs(binding_power(T::Star));
          return make(Kind::Projection, {make(Kind::Current), std::move(right)});
        }
        return multi_list();
      }
      case T::Current: return make(Kind::Current);
      case T::Reference: return make(Kind::Reference, {expression(0)});
      default: unexpected(token); return {};
    }
  }

  Node led(const Token& token, Node left) {
    if (failure) return {};
    switch (token.type) {
      case T::Dot: {
        if (peek() != T::Star) {
          Node right = dot_rhs(binding_power(T::Dot));
          return make(Kind::Subexpression, {std::move(left), std::move(right)});
        }
        advance();
        Node right = projection_rhs(binding_power(T::Dot));
        return make(Kind::ValueProjection, {std::move(left), std::move(right)});
      }
      case T::Pipe: return make(Kind::Pipe, {std::move(left), expression(binding_power(T::Pipe))});
      case T::Or: return make(Kind::Or, {std::move(left), expression(binding_power(T::Or))});
      case T::And: return make(Kind::And, {std::move(left), expression(binding_power(T::And))});
      case T::LParen: return function(token, std::move(left));
      case T::Filter: return filter(std::move(left));
      case T::Eq:
      case T::Ne:
      case T::Lt:
      case T::Le:
      case T::Gt:
      case T::Ge: {
        Node node = make(Kind::Compare, {std::move(left), expression(binding_power(token.type))});
        node.op = token.type == T::Eq   ? Op::Eq
                  : token.type == T::Ne ? Op::Ne
                  : token.type == T::Lt ? Op::Lt
                  : token.type == T::Le ? Op::Le
                  : token.type == T::Gt ? Op::Gt
                                        : Op::Ge;
        return node;
      }
      case T::Flatten: {
        Node flat = make(Kind::Flatten, {std::move(left)});
        Node right = projection_rhs(binding_power(T::Flatten));
        return make(Kind::Projection, {std::move(flat), std::move(right)});
      }
      case T::LBracket: {
        if (peek() == T::Number || peek() == T::Colon) return project_if_slice(std::move(left), index_expression());
        match(T::Star, "expected a number, \":\" or \"*\"");
        match(T::RBracket, "expected \"]\"");
        Node right = projection_rhs(binding_power(T::Star));
        return make(Kind::Projection, {std::move(left), std::move(right)});
      }
      default: unexpected(token); return {};
    }
  }

  Node function(const Token& paren, Node left) {
    if (left.kind != Kind::Field) {
      unexpected(paren, "only a function's name may stand before \"(\"");
      return {};
    }
    // The name's token is the one before the parenthesis.
    const Token& name_token = tokens[at >= 2 ? at - 2 : 0];
    Node node = make(Kind::Function);
    node.name = left.name;
    while (!failure && peek() != T::RParen) {
      node.children.push_back(expression(0));
      if (failure) return {};
      if (peek() == T::Comma) {
        advance();
        if (peek() == T::RParen) {
          unexpected(current(), "expected an argument after \",\"");
          return {};
        }
      } else if (peek() != T::RParen) {
        unexpected(current(), "expected \",\" or \")\"");
        return {};
      }
    }
    if (!match(T::RParen)) return {};
    node.builtin = find_builtin(node.name);
    const std::string at_column = " at column " + std::to_string(column(name_token.start)) + ": ";
    if (!node.builtin) {
      fail_at(name_token.start, "unknown function" + at_column + text::quoted(node.name), "unknown-function");
      return {};
    }
    const std::size_t got = node.children.size();
    const Builtin& b = *node.builtin;
    if (got < b.arity || (!b.variadic && got > b.arity)) {
      std::string wants = (b.variadic ? "at least " : "") + std::to_string(b.arity);
      wants += b.arity == 1 ? " argument" : " arguments";
      fail_at(
          name_token.start,
          "wrong number of arguments" + at_column + node.name + "() takes " + wants + ", got " + std::to_string(got),
          "invalid-arity");
      return {};
    }
    return node;
  }

  Node filter(Node left) {
    Node condition = expression(0);
    if (!match(T::RBracket, "expected \"]\"")) return {};
    Node right = peek() == T::Flatten ? make(Kind::Current) : projection_rhs(binding_power(T::Filter));
    return make(Kind::FilterProjection, {std::move(left), std::move(right), std::move(condition)});
  }

  Node index_expression() {
    if (peek() == T::Colon || peek(1) == T::Colon) return slice();
    Node node = make(Kind::Index);
    node.index = current().number;
    advance();
    match(T::RBracket, "expected \"]\"");
    return node;
  }

  Node slice() {
    Node node = make(Kind::Slice);
    std::optional<std::int64_t>* parts[] = {&node.start, &node.stop, &node.step};
    std::size_t part = 0;
    while (!failure && peek() != T::RBracket) {
      if (peek() == T::Colon) {
        if (++part == 3) {
          unexpected(current(), "a slice has at most two \":\"");
          return {};
        }
        advance();
      } else if (peek() == T::Number) {
        *parts[part] = current().number;
        advance();
      } else {
        unexpected(current(), "expected a number, \":\" or \"]\"");
        return {};
      }
    }
    match(T::RBracket);
    return node;
  }

  Node project_if_slice(Node left, Node right) {
    const bool is_slice = right.kind == Kind::Slice;
    Node indexed = make(Kind::Subexpression, {std::move(left), std::move(right)});
    if (!is_slice) return indexed;
    Node rest = projection_rhs(binding_power(T::Star));
    return make(Kind::Projection, {std::move(indexed), std::move(rest)});
  }

  Node projection_rhs(int power) {
    if (failure) return {};
    const T next = peek();
    if (binding_power(next) < PROJECTION_STOP) return make(Kind::Current);
    if (next == T::LBracket || next == T::Filter) return expression(power);
    if (next == T::Dot) {
      advance();
      return dot_rhs(power);
    }
    unexpected(current());
    return {};
  }

  Node dot_rhs(int power) {
    const T next = peek();
    if (next == T::Quoted || next == T::Unquoted || next == T::Star) return expression(power);
    if (next == T::LBracket) {
      advance();
      return multi_list();
    }
    if (next == T::LBrace) {
      advance();
      return multi_hash();
    }
    unexpected(current(), "expected a name, \"[\" or \"{\" after \".\"");
    return {};
  }

  Node multi_list() {
    Node node = make(Kind::MultiList);
    for (;;) {
      node.children.push_back(expression(0));
      if (failure) return {};
      if (peek() == T::RBracket) break;
      if (!match(T::Comma, "expected \",\" or \"]\"")) return {};
    }
    match(T::RBracket);
    return node;
  }

  Node multi_hash() {
    Node node = make(Kind::MultiHash);
    for (;;) {
      if (peek() != T::Quoted && peek() != T::Unquoted) {
        unexpected(current(), "expected a name");
        return {};
      }
      node.keys.push_back(current().text);
      advance();
      if (!match(T::Colon, "expected \":\"")) return {};
      node.children.push_back(expression(0));
      if (failure) return {};
      if (peek() == T::Comma) {
        advance();
      } else if (peek() == T::RBrace) {
        advance();
        break;
      } else {
        unexpected(current(), "expected \",\" or \"}\"");
        return {};
      }
    }
    return node;
  }
};

}  // namespace

Expected<Expression, Failure> compile(std::string_view text) {
  Parser parser{text};
  if (!parser.lex()) return unexpected(std::move(*parser.failure));
  Node root = parser.expression(0);
  if (!parser.failure && parser.peek() != T::Eof) parser.unexpected(parser.current());
  if (parser.failure) return unexpected(std::move(*parser.failure));
  return Expression{std::make_shared<const Node>(std::move(root))};
}

}  // namespace query
