/*
 * Pins the JSON layer's observable behaviour: member order in compact and pretty output, repeated
 * members, exact fault texts with their positions, the nesting limit, the number range, pointer
 * lookup, and the messages of the typed helpers through a small record reader.
 */
#include "core/json/json.hpp"

#include <gtest/gtest.h>

#include "core/json/typed.hpp"

namespace {

TEST(Json, KeepsMemberOrderAndWritesCompactAndPretty) {
  auto v = json::parse(R"({"b":1,"a":[],"c":{"é":"x\u00e9"}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::compact(*v), "{\"b\":1,\"a\":[],\"c\":{\"\xC3\xA9\":\"x\xC3\xA9\"}}");
  EXPECT_EQ(json::pretty(*v), "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": {\n    \"\xC3\xA9\": \"x\xC3\xA9\"\n  }\n}");
  EXPECT_EQ(json::pretty(json::Value()), "null");
}

TEST(Json, RepeatedMemberKeepsFirstPositionLastValue) {
  auto v = json::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  // a keeps its first slot ahead of b but takes the later value 3.
  EXPECT_EQ(json::compact(*v), R"({"a":3,"b":2})");
}

TEST(Json, FaultsNamePositionNeverContent) {
  // A column counts the characters consumed on the current line, including the offending one. In
  // ok the o is read before the failure, giving column 1; a newline moves to the next line at
  // column 0.
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"ok", "expected value at line 1 column 1"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\n  \"secret-value\" 1}", "expected `:` at line 2 column 18"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
  };
  for (const auto& [text, message] : cases) {
    auto v = json::parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), message) << text;
  }
  // Trailing white space, including CR and tab, is accepted after the value.
  EXPECT_EQ(json::parse(" true \r\n\t")->dump(), "true");
}

TEST(Json, DeepNestingIsRefusedNotACrash) {
  // The 100000 open brackets pass the 128-level limit long before the end of the text, so the
  // depth error is reported instead of recursing further.
  std::string deep(100000, '[');
  auto v = json::parse(deep);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().find("recursion limit exceeded"), std::string::npos);
}

TEST(Json, Numbers) {
  auto v = json::parse("[18446744073709551615,-5,1.5,0.1]");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::compact(*v), "[18446744073709551615,-5,1.5,0.1]");
  // 1e400 overflows a double, and the parser refuses it.
  EXPECT_FALSE(json::parse("1e400"));
}

TEST(Json, Pointer) {
  auto v = *json::parse(R"({"choices":[{"message":{"content":"hi"}}],"a/b":{"~":1}})");
  ASSERT_NE(json::pointer(v, "/choices/0/message/content"), nullptr);
  EXPECT_EQ(*json::pointer(v, "/choices/0/message/content"), "hi");
  EXPECT_EQ(*json::pointer(v, "/a~1b/~0"), 1);
  EXPECT_EQ(json::pointer(v, "/choices/1"), nullptr);
  // Under RFC 6901, an array index with a leading zero names nothing.
  EXPECT_EQ(json::pointer(v, "/choices/00"), nullptr);
  EXPECT_EQ(json::pointer(v, "/choices/x"), nullptr);
  EXPECT_EQ(json::pointer(v, "/choices/0/message/content/x"), nullptr);
}

// A tiny record read with the typed helpers, to pin their fault texts.
Expected<std::string, std::string> read_name(std::string_view text) {
  TRY_ASSIGN(const json::Node tree, json::parse_tree(text));
  std::optional<std::string> name;
  TRY(json::typed::object(tree, "struct Account", {{"name", [&](const json::Node& n) -> json::typed::Status {
                                                      TRY_ASSIGN(name, json::typed::string(n));
                                                      return {};
                                                    }}}));
  // The field callback only records the value. Absence is checked afterwards, because object
  // reports only wrong types and duplicates.
  if (!name) return unexpected(json::typed::missing_field("name", tree));
  return *name;
}

TEST(Json, TypedReadingFaults) {
  EXPECT_EQ(*read_name(R"({"name":"a","notes":[1]})"), "a");
  EXPECT_EQ(read_name("{\n  \"x\": 1\n}").error(), "missing field `name` at line 3 column 1");
  EXPECT_EQ(read_name(R"({"name":"a","name":"b"})").error(), "duplicate field `name` at line 1 column 18");
  // A wrong type is named, never the value read: it may be a misplaced secret.
  EXPECT_EQ(read_name(R"({"name":5})").error(), "invalid type: integer, expected a string at line 1 column 9");
  EXPECT_EQ(read_name(R"({"name":-42})").error(), "invalid type: integer, expected a string at line 1 column 11");
  // A whole number beyond 64 bits falls back to floating point, so it is described as floating
  // point.
  EXPECT_EQ(read_name(R"({"name":31415926535897932384})").error(),
            "invalid type: floating point, expected a string at line 1 column 28");
  EXPECT_EQ(read_name(R"({"name":2.5e-3})").error(),
            "invalid type: floating point, expected a string at line 1 column 14");
  EXPECT_EQ(read_name(R"({"name":true})").error(), "invalid type: boolean, expected a string at line 1 column 12");
  EXPECT_EQ(read_name(R"({"name":null})").error(), "invalid type: null, expected a string at line 1 column 12");
  EXPECT_EQ(read_name(R"("secret")").error(), "invalid type: string, expected struct Account at line 1 column 8");
}

}  // namespace
