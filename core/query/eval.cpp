// The evaluator. Values it passes along point into the document where they
// can, so a query that picks a few members of a large answer copies only
// those; what it builds is owned by the value that points to it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/query/ast.hpp"

namespace query {

namespace {

using Ref = std::shared_ptr<const json::Value>;

enum Fn {
  ABS,
  AVG,
  CEIL,
  CONTAINS,
  ENDS_WITH,
  FLOOR,
  JOIN,
  KEYS,
  LENGTH,
  MAP,
  MAX,
  MAX_BY,
  MERGE,
  MIN,
  MIN_BY,
  NOT_NULL,
  REVERSE,
  SORT,
  SORT_BY,
  STARTS_WITH,
  SUM,
  TO_ARRAY,
  TO_STRING,
  TO_NUMBER,
  TYPE,
  VALUES,
};

constexpr Builtin BUILTINS[] = {
    {"abs", 1, false, ABS},
    {"avg", 1, false, AVG},
    {"ceil", 1, false, CEIL},
    {"contains", 2, false, CONTAINS},
    {"ends_with", 2, false, ENDS_WITH},
    {"floor", 1, false, FLOOR},
    {"join", 2, false, JOIN},
    {"keys", 1, false, KEYS},
    {"length", 1, false, LENGTH},
    {"map", 2, false, MAP},
    {"max", 1, false, MAX},
    {"max_by", 2, false, MAX_BY},
    {"merge", 1, true, MERGE},
    {"min", 1, false, MIN},
    {"min_by", 2, false, MIN_BY},
    {"not_null", 1, true, NOT_NULL},
    {"reverse", 1, false, REVERSE},
    {"sort", 1, false, SORT},
    {"sort_by", 2, false, SORT_BY},
    {"starts_with", 2, false, STARTS_WITH},
    {"sum", 1, false, SUM},
    {"to_array", 1, false, TO_ARRAY},
    {"to_string", 1, false, TO_STRING},
    {"to_number", 1, false, TO_NUMBER},
    {"type", 1, false, TYPE},
    {"values", 1, false, VALUES},
};

const json::Value NULL_VALUE;

Ref borrow(const json::Value& v) { return Ref(Ref(), &v); }
Ref own(json::Value v) { return std::make_shared<const json::Value>(std::move(v)); }
// A part of a value, kept alive by the value it belongs to.
Ref part(const Ref& whole, const json::Value& v) { return Ref(whole, &v); }
Ref null_ref() { return borrow(NULL_VALUE); }

std::string type_name(const json::Value& v) {
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "boolean";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

bool truthy(const json::Value& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return true;
}

double as_double(const json::Value& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return v.get<double>();
}

// Whole numbers compare exactly, whatever their size.
int compare_numbers(const json::Value& a, const json::Value& b) {
  if (a.is_number_integer() && b.is_number_integer()) {
    const bool a_neg = !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    const bool b_neg = !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_neg != b_neg) return a_neg ? -1 : 1;
    if (a_neg) {
      const auto x = a.get<std::int64_t>(), y = b.get<std::int64_t>();
      return x < y ? -1 : x > y ? 1 : 0;
    }
    const auto x = a.get<std::uint64_t>(), y = b.get<std::uint64_t>();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const double x = as_double(a), y = as_double(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Members compare by name, whatever their order.
bool equal(const json::Value& a, const json::Value& b) {
  if (a.is_number() && b.is_number()) return compare_numbers(a, b) == 0;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equal(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !equal(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

json::Value whole(double d) {
  if (d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
  return d;
}

struct Evaluator {
  std::optional<Failure> failure;

  Ref fail(std::string kind, std::string message) {
    if (!failure) failure = Failure{std::move(kind), std::move(message)};
    return null_ref();
  }
  Ref wrong_type(const Node& call, std::size_t arg, std::string_view wants, const json::Value& got) {
    return fail("invalid-type", call.name + "() takes " + std::string(wants) + " as argument " +
                                    std::to_string(arg + 1) + ", got " + type_name(got));
  }

  Ref eval(const Node& node, const Ref& cur) {
    if (failure) return null_ref();
    switch (node.kind) {
      case Kind::Current: return cur;
      case Kind::Field: {
        if (!cur->is_object()) return null_ref();
        auto it = cur->find(node.name);
        return it == cur->end() ? null_ref() : part(cur, *it);
      }
      case Kind::Subexpression: return eval(node.children[1], eval(node.children[0], cur));
      case Kind::Pipe: return eval(node.children[1], eval(node.children[0], cur));
      case Kind::Index: {
        if (!cur->is_array()) return null_ref();
        const auto size = static_cast<std::int64_t>(cur->size());
        const std::int64_t i = node.index < 0 ? node.index + size : node.index;
        if (i < 0 || i >= size) return null_ref();
        return part(cur, (*cur)[static_cast<std::size_t>(i)]);
      }
      case Kind::Slice: return slice(node, cur);
      case Kind::Projection:
      case Kind::ValueProjection: {
        // A list projection runs over an array's items, a value projection
        // over an object's values; anything else projects to null.
        Ref base = eval(node.children[0], cur);
        if (node.kind == Kind::Projection ? !base->is_array() : !base->is_object()) return null_ref();
        json::Value out = json::Value::array();
        for (const auto& item : *base) {
          Ref r = eval(node.children[1], part(base, item));
          if (failure) return null_ref();
          if (!r->is_null()) out.push_back(*r);
        }
        return own(std::move(out));
      }
      case Kind::FilterProjection: {
        Ref base = eval(node.children[0], cur);
        if (!base->is_array()) return null_ref();
        json::Value out = json::Value::array();
        for (const auto& item : *base) {
          Ref element = part(base, item);
          if (!truthy(*eval(node.children[2], element))) continue;
          Ref r = eval(node.children[1], element);
          if (failure) return null_ref();
          if (!r->is_null()) out.push_back(*r);
        }
        return own(std::move(out));
      }
      case Kind::Flatten: {
        Ref base = eval(node.children[0], cur);
        if (!base->is_array()) return null_ref();
        json::Value out = json::Value::array();
        for (const auto& item : *base) {
          if (item.is_array()) {
            for (const auto& inner : item) out.push_back(inner);
          } else {
            out.push_back(item);
          }
        }
        return own(std::move(out));
      }
      case Kind::Or: {
        Ref left = eval(node.children[0], cur);
        return truthy(*left) ? left : eval(node.children[1], cur);
      }
      case Kind::And: {
        Ref left = eval(node.children[0], cur);
        return truthy(*left) ? eval(node.children[1], cur) : left;
      }
      case Kind::Not: return own(!truthy(*eval(node.children[0], cur)));
      case Kind::Compare: return compare(node, cur);
      case Kind::Literal: return borrow(node.literal);
      case Kind::MultiList: {
        if (cur->is_null()) return null_ref();
        json::Value out = json::Value::array();
        for (const auto& child : node.children) out.push_back(*eval(child, cur));
        return own(std::move(out));
      }
      case Kind::MultiHash: {
        if (cur->is_null()) return null_ref();
        json::Value out = json::Value::object();
        for (std::size_t i = 0; i < node.children.size(); ++i) out[node.keys[i]] = *eval(node.children[i], cur);
        return own(std::move(out));
      }
      case Kind::Function: return call(node, cur);
      case Kind::Reference: return fail("invalid-type", "an expression reference (&…) is only a function's argument");
    }
    return null_ref();
  }

  Ref slice(const Node& node, const Ref& cur) {
    if (!cur->is_array()) return null_ref();
    const std::int64_t step = node.step.value_or(1);
    if (step == 0) return fail("invalid-value", "a slice's step cannot be 0");
    const auto length = static_cast<std::int64_t>(cur->size());
    // Python's slice bounds, which JMESPath's definition follows.
    auto bound = [&](const std::optional<std::int64_t>& given, std::int64_t fallback) {
      if (!given) return fallback;
      std::int64_t v = *given;
      if (v < 0) {
        v += length;
        if (v < 0) v = step < 0 ? -1 : 0;
      } else if (v >= length) {
        v = step < 0 ? length - 1 : length;
      }
      return v;
    };
    const std::int64_t start = bound(node.start, step < 0 ? length - 1 : 0);
    const std::int64_t stop = bound(node.stop, step < 0 ? -1 : length);
    json::Value out = json::Value::array();
    if (step > 0) {
      for (std::int64_t i = start; i < stop; i += step) out.push_back((*cur)[static_cast<std::size_t>(i)]);
    } else {
      for (std::int64_t i = start; i > stop; i += step) out.push_back((*cur)[static_cast<std::size_t>(i)]);
    }
    return own(std::move(out));
  }

  Ref compare(const Node& node, const Ref& cur) {
    Ref left = eval(node.children[0], cur);
    Ref right = eval(node.children[1], cur);
    if (node.op == Op::Eq) return own(equal(*left, *right));
    if (node.op == Op::Ne) return own(!equal(*left, *right));
    int order = 0;
    if (left->is_number() && right->is_number()) {
      order = compare_numbers(*left, *right);
    } else if (left->is_string() && right->is_string()) {
      const int c = left->get_ref<const std::string&>().compare(right->get_ref<const std::string&>());
      order = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
      return null_ref();
    }
    switch (node.op) {
      case Op::Lt: return own(order < 0);
      case Op::Le: return own(order <= 0);
      case Op::Gt: return own(order > 0);
      default: return own(order >= 0);
    }
  }

  // The keys an expression reference gives the items, all numbers or all
  // strings (for sort_by, of the first key's type).
  bool keys_of(const Node& call, const Node& ref, const Ref& array, std::vector<Ref>& keys) {
    for (const auto& item : *array) {
      Ref key = eval(ref.children[0], part(array, item));
      if (failure) return false;
      const bool same =
          keys.empty() ? (key->is_number() || key->is_string())
                       : key->is_number() == keys.front()->is_number() && key->is_string() == keys.front()->is_string();
      if (!same) {
        fail("invalid-type",
             call.name + "() needs its expression to give all numbers or all strings, got " + type_name(*key));
        return false;
      }
      keys.push_back(std::move(key));
    }
    return true;
  }

  static int order(const json::Value& a, const json::Value& b) {
    if (a.is_number()) return compare_numbers(a, b);
    const int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

  // An array whose items are all numbers or all strings.
  static bool uniform(const json::Value& array, bool numbers_only) {
    if (!array.is_array()) return false;
    if (array.empty()) return true;
    const bool numbers = array[0].is_number();
    if (!numbers && (numbers_only || !array[0].is_string())) return false;
    for (const auto& item : array) {
      if (numbers ? !item.is_number() : !item.is_string()) return false;
    }
    return true;
  }

  static bool all_strings(const json::Value& array) {
    if (!array.is_array()) return false;
    return std::all_of(array.begin(), array.end(), [](const json::Value& v) { return v.is_string(); });
  }

  Ref call(const Node& node, const Ref& cur) {
    std::vector<Ref> args;
    const Node* reference = nullptr;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      const Node& child = node.children[i];
      if (child.kind == Kind::Reference) {
        const bool wants =
            (node.builtin->id == MAP && i == 0) ||
            ((node.builtin->id == SORT_BY || node.builtin->id == MAX_BY || node.builtin->id == MIN_BY) && i == 1);
        if (!wants)
          return fail("invalid-type",
                      node.name + "() does not take an expression reference (&…) as argument " + std::to_string(i + 1));
        reference = &child;
        args.push_back(null_ref());
        continue;
      }
      args.push_back(eval(child, cur));
      if (failure) return null_ref();
    }
    auto need_reference = [&](std::size_t i) {
      if (node.children[i].kind == Kind::Reference) return true;
      wrong_type(node, i, "an expression reference (&…)", *args[i]);
      return false;
    };
    const json::Value& a = *args[0];
    switch (node.builtin->id) {
      case ABS: {
        if (!a.is_number()) return wrong_type(node, 0, "a number", a);
        if (a.is_number_unsigned()) return args[0];
        if (a.is_number_integer()) {
          const auto v = a.get<std::int64_t>();
          if (v == std::numeric_limits<std::int64_t>::min()) return own(-static_cast<double>(v));
          return own(v < 0 ? -v : v);
        }
        return own(std::fabs(a.get<double>()));
      }
      case AVG: {
        if (!uniform(a, true)) return wrong_type(node, 0, "an array of numbers", a);
        if (a.empty()) return null_ref();
        double sum = 0;
        for (const auto& item : a) sum += as_double(item);
        return own(sum / static_cast<double>(a.size()));
      }
      case CEIL:
      case FLOOR: {
        if (!a.is_number()) return wrong_type(node, 0, "a number", a);
        if (a.is_number_integer()) return args[0];
        const double d = a.get<double>();
        return own(whole(node.builtin->id == CEIL ? std::ceil(d) : std::floor(d)));
      }
      case CONTAINS: {
        const json::Value& b = *args[1];
        if (a.is_array()) {
          return own(std::any_of(a.begin(), a.end(), [&](const json::Value& item) { return equal(item, b); }));
        }
        if (a.is_string()) {
          return own(b.is_string() &&
                     a.get_ref<const std::string&>().find(b.get_ref<const std::string&>()) != std::string::npos);
        }
        return wrong_type(node, 0, "an array or a string", a);
      }
      case ENDS_WITH:
      case STARTS_WITH: {
        const json::Value& b = *args[1];
        if (!a.is_string()) return wrong_type(node, 0, "a string", a);
        if (!b.is_string()) return wrong_type(node, 1, "a string", b);
        const auto& s = a.get_ref<const std::string&>();
        const auto& affix = b.get_ref<const std::string&>();
        return own(node.builtin->id == ENDS_WITH ? s.ends_with(affix) : s.starts_with(affix));
      }
      case JOIN: {
        const json::Value& b = *args[1];
        if (!a.is_string()) return wrong_type(node, 0, "a string", a);
        if (!all_strings(b)) return wrong_type(node, 1, "an array of strings", b);
        std::string out;
        for (std::size_t i = 0; i < b.size(); ++i) {
          if (i != 0) out += a.get_ref<const std::string&>();
          out += b[i].get_ref<const std::string&>();
        }
        return own(std::move(out));
      }
      case KEYS:
      case VALUES: {
        if (!a.is_object()) return wrong_type(node, 0, "an object", a);
        json::Value out = json::Value::array();
        for (auto it = a.begin(); it != a.end(); ++it) {
          if (node.builtin->id == KEYS) {
            out.push_back(it.key());
          } else {
            out.push_back(*it);
          }
        }
        return own(std::move(out));
      }
      case LENGTH: {
        if (a.is_string()) return own(characters(a.get_ref<const std::string&>()));
        if (a.is_array() || a.is_object()) return own(a.size());
        return wrong_type(node, 0, "a string, an array or an object", a);
      }
      case MAP: {
        if (!need_reference(0)) return null_ref();
        const json::Value& b = *args[1];
        if (!b.is_array()) return wrong_type(node, 1, "an array", b);
        json::Value out = json::Value::array();
        for (const auto& item : b) {
          out.push_back(*eval(reference->children[0], part(args[1], item)));
          if (failure) return null_ref();
        }
        return own(std::move(out));
      }
      case MAX:
      case MIN: {
        if (!uniform(a, false)) return wrong_type(node, 0, "an array of numbers or an array of strings", a);
        if (a.empty()) return null_ref();
        std::size_t best = 0;
        for (std::size_t i = 1; i < a.size(); ++i) {
          const int o = order(a[i], a[best]);
          if (node.builtin->id == MAX ? o > 0 : o < 0) best = i;
        }
        return part(args[0], a[best]);
      }
      case MAX_BY:
      case MIN_BY: {
        if (!a.is_array()) return wrong_type(node, 0, "an array", a);
        if (!need_reference(1)) return null_ref();
        std::vector<Ref> keys;
        if (!keys_of(node, *reference, args[0], keys)) return null_ref();
        if (a.empty()) return null_ref();
        std::size_t best = 0;
        for (std::size_t i = 1; i < a.size(); ++i) {
          const int o = order(*keys[i], *keys[best]);
          if (node.builtin->id == MAX_BY ? o > 0 : o < 0) best = i;
        }
        return part(args[0], a[best]);
      }
      case MERGE: {
        json::Value out = json::Value::object();
        for (std::size_t i = 0; i < args.size(); ++i) {
          if (!args[i]->is_object()) return wrong_type(node, i, "an object", *args[i]);
          for (auto it = args[i]->begin(); it != args[i]->end(); ++it) out[it.key()] = *it;
        }
        return own(std::move(out));
      }
      case NOT_NULL: {
        for (const auto& arg : args) {
          if (!arg->is_null()) return arg;
        }
        return null_ref();
      }
      case REVERSE: {
        if (a.is_array()) {
          json::Value out = json::Value::array();
          for (auto it = a.rbegin(); it != a.rend(); ++it) out.push_back(*it);
          return own(std::move(out));
        }
        if (a.is_string()) {
          // By characters, so a reversed name stays valid UTF-8.
          const auto& s = a.get_ref<const std::string&>();
          std::string out;
          std::size_t end = s.size();
          while (end > 0) {
            std::size_t begin = end - 1;
            while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80) --begin;
            out.append(s, begin, end - begin);
            end = begin;
          }
          return own(std::move(out));
        }
        return wrong_type(node, 0, "an array or a string", a);
      }
      case SORT: {
        if (!uniform(a, false)) return wrong_type(node, 0, "an array of numbers or an array of strings", a);
        json::Value out = a;
        std::stable_sort(out.begin(), out.end(),
                         [](const json::Value& x, const json::Value& y) { return order(x, y) < 0; });
        return own(std::move(out));
      }
      case SORT_BY: {
        if (!a.is_array()) return wrong_type(node, 0, "an array", a);
        if (!need_reference(1)) return null_ref();
        std::vector<Ref> keys;
        if (!keys_of(node, *reference, args[0], keys)) return null_ref();
        std::vector<std::size_t> positions(a.size());
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
        std::stable_sort(positions.begin(), positions.end(),
                         [&](std::size_t x, std::size_t y) { return order(*keys[x], *keys[y]) < 0; });
        json::Value out = json::Value::array();
        for (std::size_t i : positions) out.push_back(a[i]);
        return own(std::move(out));
      }
      case SUM: {
        if (!uniform(a, true)) return wrong_type(node, 0, "an array of numbers", a);
        bool whole_numbers = true;
        std::int64_t total = 0;
        double dtotal = 0;
        for (const auto& item : a) {
          dtotal += as_double(item);
          // Read JSON holds non-negative whole numbers as unsigned.
          const bool fits =
              item.is_number_integer() &&
              (!item.is_number_unsigned() ||
               item.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
          if (!whole_numbers || !fits || __builtin_add_overflow(total, item.get<std::int64_t>(), &total)) {
            whole_numbers = false;
          }
        }
        return whole_numbers ? own(total) : own(dtotal);
      }
      case TO_ARRAY: {
        if (a.is_array()) return args[0];
        json::Value out = json::Value::array();
        out.push_back(a);
        return own(std::move(out));
      }
      case TO_STRING: {
        if (a.is_string()) return args[0];
        return own(json::compact(a));
      }
      case TO_NUMBER: {
        if (a.is_number()) return args[0];
        if (!a.is_string()) return null_ref();
        auto parsed = json::parse(a.get_ref<const std::string&>());
        if (!parsed || !parsed->is_number()) return null_ref();
        return own(std::move(*parsed));
      }
      case TYPE: return own(type_name(a));
    }
    return null_ref();
  }
};

}  // namespace

const Builtin* find_builtin(std::string_view name) {
  for (const auto& b : BUILTINS) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

std::string_view builtin_names() {
  return "abs avg ceil contains ends_with floor join keys length map max max_by merge min min_by not_null reverse "
         "sort sort_by starts_with sum to_array to_string to_number type values";
}

Expected<json::Value, Failure> evaluate(const Expression& expression, const json::Value& document) {
  Evaluator evaluator;
  Ref result = evaluator.eval(*expression.root, borrow(document));
  if (evaluator.failure) return unexpected(std::move(*evaluator.failure));
  return *result;
}

}  // namespace query
