#include "quellin-core/json/decode.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

#include "quellin-core/json/reader.h"

namespace quellin::json {
namespace {

Value read(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Value();
}

template <class T>
std::string error_of(std::string_view text) {
  T out{};
  auto r = decode_into(read(text), out);
  return r ? std::string("ok") : r.error();
}

TEST(Decode, IntegersMustHaveAnIntegerClassAndFitTheirRange) {
  struct Case {
    std::string text;
    std::string u8, u32, i64;
  };
  const Case cases[] = {
      {"0", "ok", "ok", "ok"},
      {"255", "ok", "ok", "ok"},
      {"256", "invalid value: integer `256`, expected u8", "ok", "ok"},
      {"4294967295", "invalid value: integer `4294967295`, expected u8", "ok", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u8",
       "invalid value: integer `4294967296`, expected u32", "ok"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u8",
       "invalid value: integer `9223372036854775808`, expected u32",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"-1", "invalid value: integer `-1`, expected u8", "invalid value: integer `-1`, expected u32", "ok"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u8",
       "invalid value: integer `-9223372036854775808`, expected u32", "ok"},
      {"25.0", "invalid type: floating point `25.0`, expected u8", "invalid type: floating point `25.0`, expected u32",
       "invalid type: floating point `25.0`, expected i64"},
      {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e+18`, expected u8",
       "invalid type: floating point `-9.223372036854776e+18`, expected u32",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
      {"\"25\"", "invalid type: string \"25\", expected u8", "invalid type: string \"25\", expected u32",
       "invalid type: string \"25\", expected i64"},
      {"null", "invalid type: null, expected u8", "invalid type: null, expected u32",
       "invalid type: null, expected i64"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of<std::uint8_t>(c.text), c.u8) << c.text;
    EXPECT_EQ(error_of<std::uint32_t>(c.text), c.u32) << c.text;
    EXPECT_EQ(error_of<std::int64_t>(c.text), c.i64) << c.text;
  }
}

TEST(Decode, TextsAndBooleansAreNeverConverted) {
  EXPECT_EQ(error_of<std::string>("1"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of<std::string>("null"), "invalid type: null, expected a string");
  EXPECT_EQ(error_of<bool>("\"true\""), "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(error_of<bool>("null"), "invalid type: null, expected a boolean");
  EXPECT_EQ(error_of<bool>("0"), "invalid type: integer `0`, expected a boolean");
}

TEST(Decode, OptionalsListsAndMaps) {
  std::optional<std::uint32_t> limit = 5;
  ASSERT_TRUE(decode_into(read("null"), limit));
  EXPECT_EQ(limit, std::nullopt);
  EXPECT_EQ(error_of<std::optional<std::uint32_t>>("-1"), "invalid value: integer `-1`, expected u32");

  std::vector<std::string> ids;
  ASSERT_TRUE(decode_into(read(R"(["b","a","b"])"), ids));
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(error_of<std::vector<std::string>>("{}"), "invalid type: map, expected a sequence");
  EXPECT_EQ(error_of<std::vector<std::string>>(R"(["a",1])"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of<std::vector<std::uint8_t>>("[1,1.5]"), "invalid type: floating point `1.5`, expected u8");

  std::unordered_map<std::string, std::uint32_t> counts;
  ASSERT_TRUE(decode_into(read(R"({"a.com":1,"":2,"a.com":4})"), counts));
  EXPECT_EQ(counts, (std::unordered_map<std::string, std::uint32_t>{{"a.com", 4}, {"", 2}}));
  using Counts = std::unordered_map<std::string, std::uint32_t>;
  EXPECT_EQ(error_of<Counts>("[]"), "invalid type: sequence, expected a map");
  EXPECT_EQ(error_of<Counts>(R"({"a":-1})"), "invalid value: integer `-1`, expected u32");
}

struct Thing {
  std::uint32_t count = 0;
  std::string name;
  std::optional<std::string> note;
  bool flag = false;
};

std::array<FieldBinding, 4> bind(Thing& t) {
  return {required_field("count", t.count), required_field("name", t.name), optional_field("note", t.note),
          optional_field("flag", t.flag)};
}

std::string decode_thing(std::string_view text, Thing& out) {
  auto r = decode_fields(read(text), "struct Thing", bind(out));
  return r ? std::string("ok") : r.error();
}

TEST(Decode, FieldsFollowMemberOrderAndReportMissingOnesLast) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"({"count":1,"name":"x"})", "ok"},
      {R"({"name":"x","count":1,"other":[{}],"Count":"?"})", "ok"},
      {R"({"name":"x","count":1,"note":null,"flag":true})", "ok"},
      {"{}", "missing field `count`"},
      {R"({"count":1})", "missing field `name`"},
      {R"({"name":"x"})", "missing field `count`"},
      {R"({"Name":"x","count":1})", "missing field `name`"},
      // the first fault in member order wins, and missing fields only come after
      {R"({"name":1,"count":-1})", "invalid type: integer `1`, expected a string"},
      {R"({"count":-1,"name":1})", "invalid value: integer `-1`, expected u32"},
      {R"({"flag":null})", "invalid type: null, expected a boolean"},
      // a repeated field is refused even when its first value was null
      {R"({"count":1,"count":2,"name":"x"})", "duplicate field `count`"},
      {R"({"note":null,"note":"x","count":1,"name":"x"})", "duplicate field `note`"},
      {R"({"count":1,"count":"not looked at"})", "duplicate field `count`"},
      {"[]", "invalid type: sequence, expected struct Thing"},
      {"null", "invalid type: null, expected struct Thing"},
  };
  for (const auto& c : cases) {
    Thing thing;
    EXPECT_EQ(decode_thing(c.text, thing), c.result) << c.text;
  }
}

TEST(Decode, FieldsLeaveAbsentOptionalsAsTheyWere) {
  Thing thing;
  ASSERT_EQ(decode_thing(R"({"name":"n","count":3,"note":"hi"})", thing), "ok");
  EXPECT_EQ(thing.count, 3u);
  EXPECT_EQ(thing.name, "n");
  EXPECT_EQ(thing.note, "hi");
  EXPECT_FALSE(thing.flag);
}

TEST(Decode, ElementsTakeExactlyOneValuePerField) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"([1,"x",null,true])", "ok"},
      {R"([1,"x",null])", "invalid length 3, expected struct Thing with 4 elements"},
      {"[]", "invalid length 0, expected struct Thing with 4 elements"},
      {R"([1,"x",null,true,5])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["x"])", "invalid type: string \"x\", expected u32"},
  };
  for (const auto& c : cases) {
    Thing thing;
    auto r = decode_elements(read(c.text).as_array(), "struct Thing with 4 elements", bind(thing));
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.result) << c.text;
  }

  std::uint32_t only = 0;
  const std::array<FieldBinding, 1> one{required_field("only", only)};
  auto r = decode_elements(read("[1,2]").as_array(), "struct One with 1 element", one);
  EXPECT_EQ(r.error(), "invalid length 2, expected 1 element in sequence");
}

}  // namespace
}  // namespace quellin::json
