// The evaluator against the reference implementation, python3-jmespath
// (Debian's package), over expressions written for this test: every
// grammar form, every built-in function and every error kind, each on
// several documents. Results are compared as JSON values (1 and 1.0 alike,
// members in any order) and failures by their kind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <set>

#include "core/json/json.hpp"
#include "core/query/query.hpp"
#include "harness.hpp"

namespace {

constexpr std::string_view PYTHON = "/usr/bin/python3";

// Reads {"docs": [...], "cases": [[doc, expression], ...]} and prints one
// {"value": …} or {"error": kind} per case.
constexpr std::string_view REFERENCE = R"(
import json, sys
try:
    import jmespath
    from jmespath import exceptions as E
except ImportError:
    print("MISSING")
    sys.exit(0)
data = json.load(sys.stdin)
out = []
for doc, expression in data["cases"]:
    try:
        value = jmespath.search(expression, data["docs"][doc])
        json.dumps(value)
        out.append({"value": value})
    except E.ArityError:
        out.append({"error": "invalid-arity"})
    except (E.ParseError, E.EmptyExpressionError):
        out.append({"error": "syntax"})
    except E.UnknownFunctionError:
        out.append({"error": "unknown-function"})
    except E.JMESPathTypeError:
        out.append({"error": "invalid-type"})
    except ValueError:
        out.append({"error": "invalid-value"})
    except Exception as e:
        out.append({"error": "other:" + type(e).__name__})
print(json.dumps(out, ensure_ascii=False))
)";

constexpr std::string_view DOCS = R"([
  {"functions": [
     {"functionName": "web", "memorySize": 512, "runtime": "custom", "timeout": 60, "tags": ["prod", "eu"],
      "env": {"MODE": "prod", "LEVEL": "2"}},
     {"functionName": "api", "memorySize": 256, "runtime": "python3.10", "timeout": 30, "tags": ["dev"], "env": {}},
     {"functionName": "batch", "memorySize": 1024, "runtime": "custom", "timeout": 600, "tags": [], "env": null},
     {"functionName": "cron", "memorySize": 128, "runtime": "nodejs18", "timeout": 15.5, "tags": ["prod"]}],
   "nextToken": "", "requestId": "ABC-123"},
  {"a": {"b": {"c": [1, 2, 3]}}, "foo": [{"bar": [1, 2]}, {"bar": [3, 4]}, {"bar": 5}, {"baz": 6}],
   "nums": [-3, 1.5, 0, 7, 2], "strs": ["b", "a", "c", "aa"], "empty": [], "eo": {}, "es": "", "t": true,
   "f": false, "n": null, "nested": [[1, 2, [3]], [4, [5, 6]], 7, []], "obj": {"x": 1, "y": "two", "z": [3],
   "w": {"v": 4}}, "quoted key": {"with space": 1}, "mixed": [1, "a", null, true, [1], {"k": 1}],
   "s": "h\u00e9llo world", "num": -7.25, "int": 42, "zero": 0},
  [{"name": "a", "age": 30, "tags": {"k": "v"}}, {"name": "b", "age": 25}, {"name": "c", "age": 30, "x": null},
   {"name": "d"}],
  "a string",
  [[1, 2], [3, [4, 5]], [], [[6]]]
])";

// Evaluated on every document.
const std::vector<std::string_view> EVERYWHERE = {
    // current node, fields, quoted names, literals, raw strings
    "@",
    "foo",
    "a.b",
    "a.b.c",
    "\"a\".\"b\"",
    "\"quoted key\".\"with space\"",
    "\"quoted key\"",
    "missing.x",
    "`[1, 2, 3]`",
    "`{\"a\": 1}`",
    "`\"str\"`",
    "`true`",
    "`null`",
    "`1.5e3`",
    "`-0.5`",
    "'raw'",
    "'it\\'s'",
    "`foo`",
    "` spaced`",
    "'a\"b'",
    "`[1, \"two\"]`[1]",
    "`{\"a\": [1, 2]}`.a[-1]",
    "'abc' | length(@)",
    // indexes and slices
    "[0]",
    "[-1]",
    "[1]",
    "[100]",
    "[-100]",
    "a.b.c[0]",
    "a.b.c[-1]",
    "a.b.c[5]",
    "[0][0]",
    "[1][1][0]",
    "[1:3]",
    "[::-1]",
    "[::2]",
    "[1:]",
    "[:2]",
    "[::-2]",
    "[5:1:-1]",
    "[-10:10]",
    "[10:]",
    "[:-10]",
    "[-2:]",
    "[1:-1]",
    "[::0]",
    "nums[1:3]",
    "nums[::-1]",
    "nums[-1:-4:-1]",
    "nums[1:4:2]",
    "s[0:2]",
    "[0:2].name",
    "[:2][0]",
    "[1:3].abs(@)",
    // projections
    "*",
    "[*]",
    "[]",
    "*.*",
    "[*].*",
    "*[0]",
    "[*][0]",
    "[][]",
    "[*].name",
    "[].name",
    "[*].tags.k",
    "a.*.c",
    "a.*.c[0]",
    "obj.*",
    "obj.*.v",
    "foo[*].bar",
    "foo[].bar",
    "foo[].bar[]",
    "foo[*].bar[0]",
    "foo[*].bar[*]",
    "foo[*].bar | [0]",
    "foo[].bar | [1]",
    "functions[*].functionName",
    "functions[].memorySize",
    "functions[].tags[]",
    "functions[].tags",
    "functions[].env.MODE",
    "functions[*].env.*",
    "functions[0:2].tags[0]",
    "nested[]",
    "nested[][]",
    "nested[*][0]",
    "nested[].[0]",
    "mixed[]",
    "s[]",
    "obj[]",
    "*.x",
    "*.*.v",
    "[*].[name, age]",
    "[*].{n: name, a: age}",
    "[][0]",
    "[].length(@)",
    // filters
    "[?age > `26`].name",
    "[?age == `30`].name",
    "[?name == 'a' || age == `25`].name",
    "[?!(age > `26`)].name",
    "[?age].name",
    "[?x == null].name",
    "[?tags.k == 'v']",
    "[?@ == 'a string']",
    "[?length(@) > `1`]",
    "foo[?bar]",
    "foo[?baz]",
    "foo[?bar == `5`]",
    "foo[?bar[0] > `1`].bar",
    "foo[?bar][0]",
    "nums[?@ > `0`]",
    "nums[?@ == `0`]",
    "nums[?@ >= `1.5`]",
    "nums[?@ <= `0`]",
    "nums[?@ != `7`]",
    "mixed[?@]",
    "mixed[?type(@) == 'number']",
    "strs[?@ > 'a']",
    "strs[?@ < 'b']",
    "functions[?memorySize > `256`].functionName",
    "functions[?runtime == 'custom'].functionName",
    "functions[?tags[?@ == 'prod']].functionName",
    "functions[?contains(tags, 'prod')].functionName",
    "functions[?!env].functionName",
    "functions[?env.MODE == 'prod' && memorySize >= `512`].functionName",
    "functions[?timeout < `20` || memorySize > `1000`].functionName",
    "functions[?timeout == `15.5`].functionName",
    "functions[?memorySize == `512.0`].functionName",
    "functions[?not_null(env.MODE)].functionName",
    "functions[?starts_with(runtime, 'py')].functionName",
    "functions[?ends_with(functionName, 'b')].functionName",
    "[?@[0] == `1`]",
    "[?length(@) == `0`]",
    "[?@ == `[[6]]`]",
    // pipes, multi-select, sub-expressions
    "nums | [0]",
    "nums[*] | [0]",
    "a | b | c",
    "a.b | c[1]",
    "functions | [0]",
    "functions[0] | functionName",
    "[s, int]",
    "{a: s, b: int}",
    "n.[a, b]",
    "n.{a: a}",
    "[n, n]",
    "obj.[x, y, missing]",
    "obj.{x: x, w: w.v}",
    "a.{c: b.c}",
    "[a.b.c, nums[0]]",
    "{\"quoted\": s}",
    "[[nums[0]], {k: int}]",
    "[*].{name: name}",
    "functions[].{name: functionName, mem: memorySize}",
    "functions[].[functionName, memorySize]",
    // or, and, not, comparisons
    "es || 'x'",
    "empty || 'x'",
    "eo || 'x'",
    "zero || 'x'",
    "f || 'x'",
    "n || 'x'",
    "missing || n",
    "t && 'yes'",
    "es && 'yes'",
    "nums && strs",
    "!es",
    "!zero",
    "!empty",
    "!obj",
    "!n",
    "!t == f",
    "!!t",
    "t || f && n",
    "(t || f) && n",
    "int == `42`",
    "int == `42.0`",
    "int > `41`",
    "num < int",
    "s == 'h\u00e9llo world'",
    "s < 'z'",
    "strs[0] < strs[1]",
    "t == `true`",
    "n == `null`",
    "obj == obj",
    "obj == `{\"w\": {\"v\": 4}, \"z\": [3], \"y\": \"two\", \"x\": 1}`",
    "nums == nums",
    "empty == eo",
    "t > f",
    "obj < obj",
    "nums > nums",
    "zero == f",
    "int != `42`",
    "[0] == [0]",
    "@ == @",
    // functions, on whatever each document holds
    "abs(num)",
    "abs(int)",
    "abs(`-3`)",
    "abs(s)",
    "avg(nums)",
    "avg(empty)",
    "avg(strs)",
    "ceil(num)",
    "ceil(`1.0001`)",
    "ceil(s)",
    "floor(num)",
    "floor(`2.9`)",
    "floor(t)",
    "contains(s, 'lo w')",
    "contains(nums, `7`)",
    "contains(nums, `7.0`)",
    "contains(mixed, `[1]`)",
    "contains(mixed, `{\"k\": 1}`)",
    "contains(mixed, `null`)",
    "contains(int, `1`)",
    "contains(@, 'a string')",
    "ends_with(s, 'world')",
    "ends_with(s, int)",
    "ends_with(@, 'ring')",
    "starts_with(s, 'h\u00e9')",
    "starts_with(int, 'a')",
    "starts_with(@, 'a ')",
    "join(', ', strs)",
    "join(', ', functions[].functionName)",
    "join('', empty)",
    "join(',', nums)",
    "join(`1`, strs)",
    "keys(obj)",
    "keys(@)",
    "keys(eo)",
    "keys(nums)",
    "values(obj)",
    "values(@)",
    "values(nums)",
    "length(s)",
    "length(obj)",
    "length(nums)",
    "length(@)",
    "length(int)",
    "length(n)",
    "length('')",
    "map(&abs(@), nums)",
    "map(&@ > `1`, nums)",
    "map(&name, @)",
    "map(&age, @)",
    "map(&[name, age], @)",
    "map(&length(tags), functions)",
    "map(&env, functions)",
    "map(&@, obj)",
    "map(name, @)",
    "map(&length(@), @)",
    "max(nums)",
    "max(strs)",
    "max(empty)",
    "max(mixed)",
    "max(@)",
    "min(nums)",
    "min(strs)",
    "min(empty)",
    "min(functions[].timeout)",
    "max(functions[].timeout)",
    "max_by(functions, &memorySize).functionName",
    "max_by(strs, &length(@))",
    "max_by(empty, &x)",
    "max_by([0:3], &age).name",
    "max_by(@, &age)",
    "max_by(nums, &to_string(@))",
    "min_by(functions, &timeout).functionName",
    "min_by(strs, &length(@))",
    "min_by([0:3], &age).name",
    "min_by(@, &name)",
    "merge(obj, `{\"x\": 9}`)",
    "merge(obj)",
    "merge(`{}`, `{}`)",
    "merge(@, `{\"b\": 2}`)",
    "merge(obj, nums)",
    "merge(functions[0].env, functions[1].env, `{\"MODE\": \"dev\"}`)",
    "not_null(n, es, t)",
    "not_null(n, n)",
    "not_null(missing, [0], @)",
    "reverse(s)",
    "reverse(nums)",
    "reverse(@)",
    "reverse(int)",
    "reverse(empty)",
    "reverse(functions[].functionName)",
    "sort(nums)",
    "sort(strs)",
    "sort(empty)",
    "sort(mixed)",
    "sort(@)",
    "sort(functions[].functionName)",
    "sort_by(functions, &memorySize)[-1].functionName",
    "sort_by(functions, &functionName)[].functionName",
    "sort_by(functions, &timeout)[].timeout",
    "sort_by([*], &age)",
    "sort_by([0:3], &age)[].name",
    "sort_by([*], &name)[].name",
    "sort_by(strs, &@)",
    "sort_by(strs, &length(@))",
    "sort_by(nums, &@)",
    "sort_by(mixed, &@)",
    "sort_by(empty, &x)",
    "sort_by(@, &length(@))",
    "sum(nums)",
    "sum(empty)",
    "sum(strs)",
    "sum(functions[].memorySize)",
    "sum(`[1, 2.5]`)",
    "to_array(t)",
    "to_array(nums)",
    "to_array(@)",
    "to_array(n)",
    "to_string(obj)",
    "to_string(s)",
    "to_string(nums)",
    "to_string(`1.5`)",
    "to_string(n)",
    "to_string([0])",
    "to_number('12')",
    "to_number('1.5')",
    "to_number('1e3')",
    "to_number('abc')",
    "to_number(t)",
    "to_number(int)",
    "to_number(nums)",
    "to_number(`\"-4\"`)",
    "to_number(n)",
    "type(n)",
    "type(t)",
    "type(s)",
    "type(num)",
    "type(obj)",
    "type(nums)",
    "type(@)",
    "type(missing)",
    "functions[].to_string(memorySize)",
    "functions[].not_null(env.MODE, runtime)",
    "functions[].timeout | [?@ > `20`]",
    "to_array(functions[0].functionName)",
    "length(functions)",
    "nextToken || 'none'",
    "keys(@) | sort(@)",
    "values(@) | length(@)",
    "type(functions)",
    "sum(functions[].timeout)",
    "avg(functions[].timeout)",
    "[].sort(@)",
    "[*].length(@)",
    "[?length(@) > `0`].max(@)",
    "nested[?type(@) == 'array'].length(@)",
    // expression references outside a function, and the wrong argument kinds
    "sort_by(@, name)",
    "length(&s)",
    "map(&s, &s)",
    "abs(&num)",
    // arity
    "length()",
    "length(s, s)",
    "abs()",
    "merge()",
    "not_null()",
    "sort_by(nums)",
    "join(',')",
    "contains(s)",
    "type(@, @)",
    "map(&@)",
    "max_by(nums)",
    "to_string()",
    "sum(nums, nums)",
    "keys()",
    // unknown functions
    "lenght(s)",
    "foo(@)",
    "nope()",
    "a.b.unknown_function(@)",
    "Length(s)",
    // syntax
    "foo[",
    "foo.",
    "[1, 2",
    "{a: }",
    "foo ==",
    "@@",
    "a.[",
    "foo]",
    "`bad",
    "'unterminated",
    "\"x",
    "a = b",
    "-",
    "foo[?]",
    "foo..bar",
    "foo.*.",
    "!",
    "a || ",
    "(a",
    "a)",
    "{a}",
    "{1: a}",
    "[:::]",
    "a[1:2:3:4]",
    "\"quoted\"(1)",
    "foo.1",
    "foo[1.5]",
    "**",
    "foo.@",
    "[?a",
    "a[?b]c",
    "a{b: c}",
    "{a: b,}",
    "[a,]",
    "a b",
    "a.'b'",
    "&",
    "a[1:2:]",
    "a[-]",
    "`{\"a\": }`",
    "\"\\u12\"",
    "a.\"\"",
    "a ! b",
    "a < ",
    "< a",
    "a.[b]",
    "a.{b: c}.d",
    "[0].[1]",
    "| a",
    "a |",
    "a ||| b",
    "a &&& b",
    "a.b(c)",
    "#",
    "a\u00e9",
};

struct Case {
  std::size_t doc;
  std::string_view expression;
};

// Equal as JSON values: numbers by value, members in any order.
bool same(const json::Value& a, const json::Value& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    return x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y));
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !same(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

TEST(QueryReference, AgreesWithPythonJmespath) {
  if (access(std::string(PYTHON).c_str(), X_OK) != 0) GTEST_SKIP() << PYTHON << " is missing";
  auto docs = json::parse(DOCS);
  ASSERT_TRUE(docs) << docs.error();
  std::vector<Case> cases;
  for (std::size_t d = 0; d < docs->size(); ++d) {
    for (auto expression : EVERYWHERE) cases.push_back({d, expression});
  }
  json::Value input = json::Value::object();
  input["docs"] = *docs;
  input["cases"] = json::Value::array();
  for (const auto& c : cases) input["cases"].push_back(json::Value::array({c.doc, std::string(c.expression)}));

  auto run = harness::run_program(std::string(PYTHON), {"-c", std::string(REFERENCE)}, {}, json::compact(input));
  ASSERT_EQ(run.status, 0) << run.err;
  if (run.out.starts_with("MISSING")) {
    GTEST_SKIP() << "python3-jmespath is not installed (scripts/install-deps installs it)";
  }
  auto reference = json::parse(run.out);
  ASSERT_TRUE(reference) << reference.error();
  ASSERT_EQ(reference->size(), cases.size());

  std::size_t compared = 0, quirks = 0;
  std::set<std::string> kinds;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& expected = (*reference)[i];
    const std::string where = std::string(cases[i].expression) + " on document " + std::to_string(cases[i].doc);
    // The reference's own exceptions (a Python TypeError when it orders a
    // string against a number) are outside JMESPath's error kinds.
    if (expected.contains("error") && expected["error"].get<std::string>().starts_with("other:")) {
      ++quirks;
      continue;
    }
    std::string got_kind;
    json::Value got;
    auto compiled = query::compile(cases[i].expression);
    if (!compiled) {
      got_kind = compiled.error().kind;
    } else if (auto result = query::evaluate(*compiled, (*docs)[cases[i].doc]); !result) {
      got_kind = result.error().kind;
    } else {
      got = std::move(*result);
    }
    ++compared;
    if (expected.contains("error")) {
      kinds.insert(expected["error"].get<std::string>());
      EXPECT_EQ(got_kind, expected["error"].get<std::string>()) << where;
    } else {
      EXPECT_EQ(got_kind, "") << where;
      EXPECT_TRUE(same(got, expected["value"]))
          << where << ": got " << json::compact(got) << ", expected " << json::compact(expected["value"]);
    }
  }
  // The corpus covers what it claims to.
  EXPECT_GE(compared, 1500U);
  EXPECT_LE(quirks, 20U);
  EXPECT_EQ(kinds,
            (std::set<std::string>{"syntax", "unknown-function", "invalid-arity", "invalid-type", "invalid-value"}));
  std::string names(query::builtin_names());
  for (std::size_t start = 0; start < names.size();) {
    const std::size_t end = std::min(names.find(' ', start), names.size());
    const std::string name = names.substr(start, end - start) + "(";
    bool used = false;
    for (auto expression : EVERYWHERE) used = used || expression.find(name) != std::string_view::npos;
    EXPECT_TRUE(used) << name;
    start = end + 1;
  }
}

}  // namespace
