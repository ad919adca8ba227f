/*
 * Holds the reader to its exact messages, columns and number classes. Syntax cases run through
 * both parse and check, which must agree on the whole error. The later tests drive a Reader by
 * hand in the order begin_object, next_key, a read, and at last end_object and finish, or stop
 * partway to see where an error is placed. Columns are byte counts, so a change in when the reader
 * consumes a byte shows up here even if the message stays the same.
 */
#include "quellin-core/json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quellin::json {
namespace {

// One text that must fail. There is no line field because these texts hold no line feed.
struct FailureCase {
  std::string text;
  std::string message;
  std::size_t column;
};

// Every syntax text of the reader with the column a client sees in its reply;
// check, which builds nothing, fails the same way.
TEST(Reader, SyntaxErrorsCarryTheirTextAndColumn) {
  const FailureCase cases[] = {
      {"", "EOF while parsing a value", 0},
      {"   ", "EOF while parsing a value", 3},
      {"x", "expected value", 1},
      {"[1,]", "trailing comma", 4},
      {"[1 2]", "expected `,` or `]`", 4},
      {"[", "EOF while parsing a list", 1},
      {"[1", "EOF while parsing a list", 2},
      {"[1,", "EOF while parsing a value", 3},
      {"[,1]", "expected value", 2},
      {"{", "EOF while parsing an object", 1},
      {"{\"a\"", "EOF while parsing an object", 4},
      {"{\"a\" 1}", "expected `:`", 6},
      {"{\"a\":", "EOF while parsing a value", 5},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 8},
      {"{\"a\":1,}", "trailing comma", 8},
      {"{\"a\":1,", "EOF while parsing a value", 7},
      {"{1:1}", "key must be a string", 2},
      {"{,}", "key must be a string", 2},
      {"nul", "EOF while parsing a value", 3},
      {"nulx", "expected ident", 4},
      {"tru}", "expected ident", 4},
      {"\"abc", "EOF while parsing a string", 4},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 3},
      {"\"\\x\"", "invalid escape", 3},
      {"\"\\", "EOF while parsing a string", 2},
      {"\"\\u12\"", "EOF while parsing a string", 6},
      {"\"\\u12g4\"", "invalid escape", 6},
      {"\"\\udc00\"", "lone leading surrogate in hex escape", 7},
      {"\"\\ud800\"", "unexpected end of hex escape", 8},
      {"\"\\ud800\\n\"", "unexpected end of hex escape", 9},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape", 13},
      {"\"\\ud800", "EOF while parsing a string", 7},
      {"\"caf\xC3\"", "invalid unicode code point", 6},
      {"\"\\u00e9\xC3\"", "invalid unicode code point", 9},
      {"\xC3\xA9", "expected value", 1},
      {"01", "invalid number", 2},
      {"1.", "EOF while parsing a value", 2},
      {"1.x", "invalid number", 3},
      {"1e", "EOF while parsing a value", 2},
      {"1ex", "invalid number", 3},
      {"-", "EOF while parsing a value", 1},
      {"-x", "invalid number", 2},
      {"1e309", "number out of range", 5},
      {"-1e309", "number out of range", 6},
      {"123456789012345678901234567890e300", "number out of range", 34},
      {"1e99999999999", "number out of range", 12},
      {"[1] x", "trailing characters", 5},
      {"{} {}", "trailing characters", 4},
  };
  for (const auto& c : cases) {
    auto result = parse(c.text);
    // Must end the test on failure: the lines below read an error that exists only if parsing
    // failed.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
    EXPECT_EQ(result.error().line, 1u) << c.text;
    EXPECT_EQ(result.error().column, c.column) << c.text;
    auto checked = check(c.text);
    ASSERT_FALSE(checked) << c.text;
    // Compares message, line and column together.
    EXPECT_EQ(checked.error(), result.error()) << c.text;
  }
}

TEST(Reader, PositionCountsLinesAndBytesWithinTheLine) {
  // On the second line the bytes are two spaces, a quote, two for the accented letter, a quote and
  // a space, so x is the eighth. Counting characters would give 7.
  auto result = parse("[1,\n  \"\xC3\xA9\" x]");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "expected `,` or `]` at line 2 column 8");
}

// The innermost array is empty, so the depth equals the number of opening brackets.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Reader, NestingStopsAt128Levels) {
  EXPECT_TRUE(parse(nested_arrays(127)));
  EXPECT_TRUE(check(nested_arrays(127)));
  // The 128th bracket is refused on sight, hence column 128; the closing brackets are not reached.
  auto result = parse(nested_arrays(128));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(check(nested_arrays(128)).error(), result.error());

  // Objects count like arrays, and skipping nothing is no way around it.
  std::string objects;
  // 127 objects with an empty array as the innermost value make 128 levels, so a mix of both kinds
  // meets the same limit.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "[]";
  objects += std::string(127, '}');
  EXPECT_FALSE(parse(objects));
}

TEST(Reader, NumbersKeepTheirClass) {
  struct NumberCase {
    std::string text;
    Value expected;
  };
  // The integer cases sit on the edges: 2^64 - 1 stays unsigned and 2^64 turns into a double;
  // -2^63 stays signed and one below it turns into a double. Numbers too small for a double read
  // as zero, and so does zero with a huge exponent.
  const NumberCase cases[] = {
      {"0", Value(0)},
      {"18446744073709551615", Value(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-1", Value(-1)},
      {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1.0", Value(1.0)},
      {"25.5", Value(25.5)},
      {"1e2", Value(100.0)},
      {"1E+2", Value(100.0)},
      {"0.1", Value(0.1)},
      {"1e-400", Value(0.0)},
      {"0e99999999999", Value(0.0)},
      {"1e-99999999999", Value(0.0)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
  };
  for (const auto& c : cases) {
    auto result = parse(c.text);
    // The streamed part is evaluated only if the assertion fails, so error() is not called on a
    // success.
    ASSERT_TRUE(result) << c.text << ": " << result.error().text();
    // The kind is compared by itself, so that `1.0` read as an integer fails here whatever
    // equality makes of the two.
    EXPECT_EQ(result->kind(), c.expected.kind()) << c.text;
    EXPECT_EQ(*result, c.expected) << c.text;
  }
  // Minus zero has no signed integer form: it is a double with its sign.
  auto minus_zero = parse("-0");
  ASSERT_TRUE(minus_zero);
  ASSERT_EQ(minus_zero->kind(), Kind::Double);
  // Compares equal to 0.0, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(minus_zero->as_double()));
}

TEST(Reader, ObjectsKeepMemberOrderAndRepeatedKeys) {
  auto result = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(result);
  const Object expected{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(result->as_object(), expected);
  // With a repeated key, find gives the first member: 1, not 3.
  EXPECT_EQ(*result->find("b"), Value(1));
}

TEST(Reader, StringsDecodeEscapesAndKeepUtf8) {
  // In a raw literal the backslashes reach the reader as written, so it is the reader that decodes
  // them and not the compiler.
  const char* text = R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "é", "\u0000"])";
  auto result = parse(text);
  ASSERT_TRUE(result);
  EXPECT_TRUE(check(text));
  // The last element is built by count, because a literal holding only a NUL would give an empty
  // string.
  const Array expected{"\"\\/\b\f\n\r\t", "\xC3\xA9\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xA9",
                       std::string(1, '\0')};
  EXPECT_EQ(result->as_array(), expected);
}

// The pull interface, as the request envelope uses it.
TEST(Reader, PullsAnObjectMemberByMember) {
  // The spaces around the object are part of the test: begin_object skips the first and finish the
  // last.
  Reader reader(R"( {"id":7, "x":[1]} )");
  ASSERT_TRUE(reader.begin_object("struct Thing"));
  auto key = reader.next_key();
  ASSERT_TRUE(key && *key == "id");
  auto id = reader.read_u64();
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 7u);
  key = reader.next_key();
  ASSERT_TRUE(key && *key == "x");
  auto x = reader.read_value();
  ASSERT_TRUE(x);
  EXPECT_EQ(*x, Value(Array{1}));
  key = reader.next_key();
  // A successful result without a key marks the end; the brace is still unread, so end_object must
  // follow.
  ASSERT_TRUE(key && !key->has_value());
  EXPECT_TRUE(reader.end_object());
  EXPECT_TRUE(reader.finish());
}

TEST(Reader, BeginObjectNamesWhatItFoundInstead) {
  // Columns show how far the reader got: 0 for the array, which is not entered, but the full
  // length for a scalar, which is read in order to be named. The unclosed string reports its own
  // syntax error in place of the type.
  const FailureCase cases[] = {
      {"[1]", "invalid type: sequence, expected struct Thing", 0},
      {"  7", "invalid type: integer `7`, expected struct Thing", 3},
      {"\"abc\"", "invalid type: string \"abc\", expected struct Thing", 5},
      {"null", "invalid type: null, expected struct Thing", 4},
      {"\"ab", "EOF while parsing a string", 3},
      {"x", "expected value", 1},
  };
  for (const auto& c : cases) {
    Reader reader(c.text);
    auto result = reader.begin_object("struct Thing");
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
    EXPECT_EQ(result.error().column, c.column) << c.text;
  }
}

TEST(Reader, ReadU64RefusesEveryOtherValue) {
  // `{"id":` takes 6 bytes, so a container, left unread, gives 6, while `-1` gives 8 and the 20
  // digits of 2^64 give 26.
  const FailureCase cases[] = {
      {R"({"id":-1})", "invalid value: integer `-1`, expected u64", 8},
      {R"({"id":1.0})", "invalid type: floating point `1.0`, expected u64", 9},
      {R"({"id":18446744073709551616})", "invalid type: floating point `1.8446744073709552e+19`, expected u64", 26},
      {R"({"id":-0})", "invalid type: floating point `-0.0`, expected u64", 8},
      {R"({"id":"1"})", "invalid type: string \"1\", expected u64", 9},
      {R"({"id":[1]})", "invalid type: sequence, expected u64", 6},
      {R"({"id":{}})", "invalid type: map, expected u64", 6},
      {R"({"id":null})", "invalid type: null, expected u64", 10},
      {R"({"id":true})", "invalid type: boolean `true`, expected u64", 10},
      {R"({"id" 1})", "expected `:`", 7},
      {R"({"id":)", "EOF while parsing a value", 6},
  };
  for (const auto& c : cases) {
    Reader reader(c.text);
    ASSERT_TRUE(reader.begin_object("struct Thing"));
    // Only checks that reading the key did not fail; the colon is still ahead, and read_u64
    // reports it if it is missing.
    ASSERT_TRUE(reader.next_key());
    auto result = reader.read_u64();
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().message, c.message) << c.text;
    EXPECT_EQ(result.error().column, c.column) << c.text;
  }
}

// A caller's own error is placed after white space and a closing brace, so
// that a fault found at the end of an object points at its brace.
TEST(Reader, CallerErrorsArePlacedAfterWhiteSpaceAndClosingBrace) {
  struct Case {
    std::string text;
    int keys_to_read;
    std::size_t column;
  };
  // The second key ends at byte 12. A space after it, or the closing brace, moves the error to 13;
  // a colon does not, since fail leaves it unread.
  const Case cases[] = {
      {R"({"id":1,"id":2})", 2, 12},
      {R"({"id":1,"id" :2})", 2, 13},
      {R"({"id":1,"id"})", 2, 13},
      {R"({"a":1 })", 1, 8},
  };
  for (const auto& c : cases) {
    Reader reader(c.text);
    ASSERT_TRUE(reader.begin_object("struct Thing"));
    for (int i = 0; i < c.keys_to_read; ++i) {
      auto key = reader.next_key();
      ASSERT_TRUE(key && key->has_value());
      // The value of the last key stays unread, as when a caller refuses a repeated key as soon as
      // it sees it.
      if (i + 1 < c.keys_to_read) {
        ASSERT_TRUE(reader.read_value());
      }
    }
    // The single-key case plays a missing field instead: the object is read to its end, and the
    // error lands on the brace, byte 8.
    if (c.keys_to_read == 1) {
      ASSERT_TRUE(reader.read_value());
      auto end = reader.next_key();
      ASSERT_TRUE(end && !end->has_value());
    }
    EXPECT_EQ(reader.fail("oops").column, c.column) << c.text;
  }
}

}  // namespace
}  // namespace quellin::json
