#include "core/query/query.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view DOC = R"({
  "functions": [
    {"name": "web", "memory": 512, "runtime": "custom", "tags": ["prod", "eu"], "env": {"MODE": "prod"}},
    {"name": "api", "memory": 256, "runtime": "python3.10", "tags": ["dev"], "env": {}},
    {"name": "batch", "memory": 1024, "runtime": "custom", "tags": [], "env": null},
    {"name": "cron", "memory": 128, "runtime": "nodejs18", "timeout": 15.5, "tags": ["prod"]}
  ],
  "nested": [[1, 2, [3]], [4, [5, 6]], 7, []],
  "nums": [-3, 1.5, 0, 7, 2],
  "obj": {"x": 1, "y": "two", "w": {"v": 4}},
  "s": "h\u00e9llo",
  "es": "", "zero": 0, "t": true, "n": null,
  "big": 18446744073709551615
})";

struct Case {
  std::string_view expression;
  std::string_view expected;  // compact JSON, or "!" and the error kind
};

void check(const std::vector<Case>& cases) {
  auto doc = json::parse(DOC);
  ASSERT_TRUE(doc) << doc.error();
  for (const auto& c : cases) {
    std::string got;
    auto compiled = query::compile(c.expression);
    if (!compiled) {
      got = "!" + compiled.error().kind;
    } else if (auto result = query::evaluate(*compiled, *doc); !result) {
      got = "!" + result.error().kind;
    } else {
      got = json::compact(*result);
    }
    EXPECT_EQ(got, c.expected) << c.expression;
  }
}

TEST(Query, FieldsIndexesAndSlices) {
  check({
      {"obj.x", "1"},
      {"obj.missing.deeper", "null"},
      {"\"obj\".\"w\".v", "4"},
      {"functions[0].name", "\"web\""},
      {"functions[-1].name", "\"cron\""},
      {"functions[4]", "null"},
      {"s[0]", "null"},
      {"nums[1:3]", "[1.5,0]"},
      {"nums[::-1]", "[2,7,0,1.5,-3]"},
      {"nums[::-2]", "[2,0,-3]"},
      {"nums[5:1:-1]", "[2,7,0]"},
      {"nums[-10:10:3]", "[-3,7]"},
      {"nums[:-10]", "[]"},
      {"nums[::0]", "!invalid-value"},
      {"s[0:1]", "null"},
  });
}

TEST(Query, Projections) {
  check({
      {"functions[*].name", R"(["web","api","batch","cron"])"},
      {"functions[].tags[]", R"(["prod","eu","dev","prod"])"},
      {"functions[*].timeout", "[15.5]"},
      {"functions[*].env.MODE", R"(["prod"])"},
      {"obj.*", R"([1,"two",{"v":4}])"},
      {"obj.*.v", "[4]"},
      {"nested[]", "[1,2,[3],4,[5,6],7]"},
      {"nested[][]", "[1,2,3,4,5,6,7]"},
      {"functions[*].tags[0]", R"(["prod","dev","prod"])"},
      {"functions[*].tags | [0]", R"(["prod","eu"])"},
      {"functions[?memory > `256`].name", R"(["web","batch"])"},
      {"functions[?runtime == 'custom' && memory < `1000`].name", R"(["web"])"},
      {"functions[?!env].name", R"(["api","batch","cron"])"},
      {"functions[?contains(tags, 'prod')].name", R"(["web","cron"])"},
      {"nums[?@ > `0`]", "[1.5,7,2]"},
      {"n[*]", "null"},
      {"nums[0:2].abs(@)", "[3,1.5]"},
  });
}

TEST(Query, MultiSelectPipesAndLiterals) {
  check({
      {"functions[0].[name, memory]", R"(["web",512])"},
      {"functions[0].{n: name, \"m e\": memory}", R"({"n":"web","m e":512})"},
      {"n.[a]", "null"},
      {"n.{a: a}", "null"},
      {"[obj.x, n]", "[1,null]"},
      {"`{\"a\": [1, 2]}`.a[-1]", "2"},
      {"'it\\'s'", R"("it's")"},
      {"`plain`", R"("plain")"},
      {"`\"back\\`tick\"`", R"("back`tick")"},
      {"functions | length(@)", "4"},
      {"big", "18446744073709551615"},
  });
}

TEST(Query, ComparisonsAndTruthiness) {
  check({
      {"obj.x == `1.0`", "true"},
      {"obj == `{\"w\": {\"v\": 4}, \"y\": \"two\", \"x\": 1}`", "true"},
      {"zero == `false`", "false"},
      {"s < 'z'", "true"},
      {"t > `0`", "null"},
      {"big > `1`", "true"},
      {"es || 'fallback'", R"("fallback")"},
      {"zero || 'fallback'", "0"},
      {"t && 'yes'", R"("yes")"},
      {"es && 'yes'", R"("")"},
      {"!nested", "false"},
      {"!n", "true"},
      {"!t == `false`", "true"},
  });
}

TEST(Query, Functions) {
  check({
      {"abs(`-2`)", "2"},
      {"avg(nums)", "1.5"},
      {"ceil(`1.2`)", "2"},
      {"floor(`-1.2`)", "-2"},
      {"contains(s, 'll')", "true"},
      {"ends_with(s, 'lo')", "true"},
      {"starts_with(s, 'x')", "false"},
      {"join('-', functions[].name)", R"("web-api-batch-cron")"},
      {"keys(obj)", R"(["x","y","w"])"},
      {"values(obj.w)", "[4]"},
      {"length(s)", "5"},
      {"reverse(s)", "\"oll\xC3\xA9h\""},
      {"map(&length(tags), functions)", "[2,1,0,1]"},
      {"map(&timeout, functions)", "[null,null,null,15.5]"},
      {"max(nums)", "7"},
      {"min(functions[].name)", R"("api")"},
      {"max_by(functions, &memory).name", R"("batch")"},
      {"min_by(functions, &name).name", R"("api")"},
      {"merge(obj, `{\"x\": 9, \"z\": 0}`)", R"({"x":9,"y":"two","w":{"v":4},"z":0})"},
      {"not_null(n, es, t)", R"("")"},
      {"sort(nums)", "[-3,0,1.5,2,7]"},
      {"sort_by(functions, &runtime)[].name", R"(["web","batch","cron","api"])"},
      {"sum(nums)", "7.5"},
      {"sum(functions[].memory)", "1920"},
      {"sum(`[]`)", "0"},
      {"avg(`[]`)", "null"},
      {"to_array(obj.x)", "[1]"},
      {"to_string(obj.w)", R"("{\"v\":4}")"},
      {"to_number('1e3')", "1000.0"},
      {"to_number('x')", "null"},
      {"type(t)", R"("boolean")"},
  });
}

TEST(Query, RunTimeErrorsCarryTheirKind) {
  check({
      {"length(zero)", "!invalid-type"},
      {"sort(`[1, \"a\"]`)", "!invalid-type"},
      {"sort_by(functions, &timeout)", "!invalid-type"},
      {"join(',', nums)", "!invalid-type"},
      {"map(name, functions)", "!invalid-type"},
      {"length(&s)", "!invalid-type"},
      {"&s", "!invalid-type"},
      {"merge(obj, nums)", "!invalid-type"},
  });
}

TEST(Query, CompileErrorsNameTheColumn) {
  struct Fault {
    std::string_view expression, kind, message;
  };
  const std::vector<Fault> faults = {
      {"functions[0", "syntax", "unexpected token at column 12: the end of the expression (expected \"]\")"},
      {"a.b == ", "syntax", "unexpected token at column 8: the end of the expression"},
      {"foo]", "syntax", "unexpected token at column 4: \"]\""},
      {"a = b", "syntax", "unexpected token at column 3: \"=\" (comparison is \"==\")"},
      {"\"h\xC3\xA9\".[a b]", "syntax", "unexpected token at column 9: \"b\" (expected \",\" or \"]\")"},
      {"'open", "syntax", "unexpected token at column 1: \"'open\" (the raw string is not closed)"},
      {"\"f\"(x)", "syntax", "unexpected token at column 4: \"(\" (a function's name is not quoted)"},
      {"", "syntax", "unexpected token at column 1: the end of the expression"},
      {"a.lenght(@)", "unknown-function", "unknown function at column 3: \"lenght\""},
      {"length(a, b)", "invalid-arity", "wrong number of arguments at column 1: length() takes 1 argument, got 2"},
      {"merge()", "invalid-arity", "wrong number of arguments at column 1: merge() takes at least 1 argument, got 0"},
  };
  for (const auto& f : faults) {
    auto compiled = query::compile(f.expression);
    ASSERT_FALSE(compiled) << f.expression;
    EXPECT_EQ(compiled.error().kind, f.kind) << f.expression;
    EXPECT_EQ(compiled.error().message, f.message) << f.expression;
  }
}

TEST(Query, DeepNestingIsASyntaxErrorNotACrash) {
  const std::string deep = std::string(100000, '(') + "a" + std::string(100000, ')');
  auto compiled = query::compile(deep);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().kind, "syntax");
  const std::string brackets = std::string(100000, '[');
  EXPECT_FALSE(query::compile(brackets));
  const std::string nots = std::string(100000, '!') + "a";
  EXPECT_FALSE(query::compile(nots));
  std::string chain = "a";
  for (int i = 0; i < 60000; ++i) chain += ".a";
  EXPECT_FALSE(query::compile(chain));
}

}  // namespace
