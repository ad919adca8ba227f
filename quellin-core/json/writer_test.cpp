/*
 * Compares the writer's output with exact JSON texts: key order, escaping, number forms, records,
 * prewritten values and refused text. Values expected to be written go through written(), which
 * turns a failed write into a test failure and an empty string, so the comparison after it still
 * runs. The number cases also parse the text back with the reader to check that kind and value
 * survive.
 */
#include "quellin-core/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quellin-core/json/reader.h"

namespace quellin::json {
namespace {

std::string written(const Value& value) {
  auto text = write(value);
  EXPECT_TRUE(text) << text.error();
  return text ? *text : std::string();
}

// By first byte, B is 0x42, a 0x61, b 0x62 and the e-acute 0xC3; "a" comes before "a_" as its
// prefix. The nested objects, one of them inside an array, are sorted too.
TEST(Writer, ObjectKeysComeOutInByteOrderAtEveryLevel) {
  const Value value = Object{
      {"b", 1},
      {"a", Object{{"z", true}, {"y", nullptr}}},
      {"\xC3\xA9", "e-acute sorts after ASCII"},
      {"B", Array{Object{{"d", 1}, {"c", 2}}}},
      {"a_", 0},
  };
  EXPECT_EQ(written(value),
            R"({"B":[{"c":2,"d":1}],"a":{"y":null,"z":true},"a_":0,"b":1,"é":"e-acute sorts after ASCII"})");
}

// The two b members come out as 2 then 1, as given, so ordering by value as well would fail here.
TEST(Writer, RepeatedKeysKeepTheirOrder) {
  EXPECT_EQ(written(Object{{"b", 2}, {"a", 1}, {"b", 1}}), R"({"a":1,"b":2,"b":1})");
}

TEST(Writer, EscapesOnlyQuoteBackslashAndControls) {
  // The text with zero bytes is given its length of 3, since a plain literal would end at the
  // first zero. 0x7f lies above the escaped controls and stays raw.
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},  // line separator: UTF-8, not an escape
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.text), c.json);
    // A reply is one line: no raw line feed survives.
    EXPECT_EQ(written(c.text).find('\n'), std::string::npos);
  }
}

// A lead byte without its continuation, a byte that UTF-8 never uses and a lone continuation byte,
// placed in a top-level string, a key and a nested array.
TEST(Writer, RefusesTextThatIsNotUtf8) {
  EXPECT_FALSE(write("caf\xC3"));
  EXPECT_FALSE(write(Object{{"k\xFF", 1}}));
  EXPECT_FALSE(write(Array{"ok", Array{"\x80"}}));
}

TEST(Writer, NumbersKeepTheirClassThroughARoundTrip) {
  struct Case {
    Value value;
    std::string json;
  };
  const Case cases[] = {
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(-3), "-3"},
      {Value(25.0), "25.0"},
      {Value(-0.0), "-0.0"},
      {Value(0.1), "0.1"},
      {Value(1e20), "1e+20"},
      {Value(1.5e-7), "1.5e-07"},
      {Value(0.30000000000000004), "0.30000000000000004"},
  };
  // The text comparison is what catches a lost minus on -0.0, because -0.0 == 0.0 lets the value
  // comparison pass either way.
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.value), c.json);
    auto back = parse(c.json);
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(back->kind(), c.value.kind()) << c.json;
    EXPECT_EQ(*back, c.value) << c.json;
  }
  // JSON has no NaN or infinity.
  EXPECT_EQ(written(std::nan("")), "null");
  EXPECT_EQ(written(std::numeric_limits<double>::infinity()), "null");
}

TEST(Writer, RecordsKeepTheirDeclaredFieldOrder) {
  RecordWriter error;
  error.field("code", "NOT_FOUND").field("message", "not found");
  RecordWriter reply;
  // Sorted keys would give error, id, ok; the record must keep id, ok, error.
  reply.field("id", 4).field("ok", false).field("error", error);
  EXPECT_EQ(reply.finish().value(), R"({"id":4,"ok":false,"error":{"code":"NOT_FOUND","message":"not found"}})");

  // finish() on the named record copies the text, so it can be finished again; the moving form
  // comes last because it takes the text.
  RecordWriter success;
  success.field("id", 3).field("ok", true).field("data", Object{{"queued", true}});
  EXPECT_EQ(success.finish().value(), R"({"id":3,"ok":true,"data":{"queued":true}})");
  // Finishing a record that is given up gives the same text.
  EXPECT_EQ(std::move(success).finish().value(), R"({"id":3,"ok":true,"data":{"queued":true}})");

  EXPECT_EQ(RecordWriter().finish().value(), "{}");
}

TEST(Writer, PrewrittenValuesWriteAsTheValuesTheyWereWrittenFrom) {
  const Value values[] = {
      nullptr,
      25.0,
      "say \"hi\"\n",
      Array{"a.example", "b.example/path", Array{}},
      Object{{"patterns", Array{"x", "y"}}, {"ends_at", nullptr}, {"blocking", true}},
  };
  for (const Value& value : values) {
    const std::string expected = written(value);
    auto kept = prewrite(value);
    ASSERT_TRUE(kept) << expected;
    EXPECT_EQ(kept->kind(), Kind::Written);
    EXPECT_EQ(written(*kept), expected);
    // Inside arrays, objects (still sorted among their siblings) and records.
    EXPECT_EQ(written(Array{*kept, 1}), "[" + expected + ",1]");
    EXPECT_EQ(written(Object{{"z", 1}, {"a", *kept}}), R"({"a":)" + expected + R"(,"z":1})");
    RecordWriter reply;
    reply.field("id", 7).field("data", *kept);
    EXPECT_EQ(std::move(reply).finish().value(), R"({"id":7,"data":)" + expected + "}");
  }
  // Bad text must be refused when prewritten, as writing the kept text later no longer checks it.
  EXPECT_FALSE(prewrite(Array{"fine", "caf\xC3"}));
}

TEST(Writer, RecordWithTextThatIsNotUtf8Fails) {
  RecordWriter nested;
  nested.field("message", "\xC3");
  RecordWriter reply;
  // The id field is fine by itself; the failure comes from `nested`, whose failed state passes to
  // `reply`.
  reply.field("id", 1).field("error", nested);
  EXPECT_FALSE(reply.finish());
}

}  // namespace
}  // namespace quellin::json
