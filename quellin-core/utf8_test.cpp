#include "quellin-core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quellin {
namespace {

struct Utf8Case {
  std::string text;
  bool valid;
};

TEST(Utf8, TellsWellFormedFromMalformed) {
  const Utf8Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},                 // é
      {"\xE2\x82\xAC", true},                // €
      {"\xF0\x9F\x98\x80", true},            // U+1F600
      {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF, the last code point
      {std::string("a\0b", 3), true},        // NUL is a character like any other
      {"\x80", false},                       // stray continuation byte
      {"caf\xC3", false},                    // truncated at the end
      {"\xC3(", false},                      // lead byte without its continuation
      {"\xC0\xAF", false},                   // overlong '/'
      {"\xE0\x80\xAF", false},               // overlong, three bytes
      {"\xED\xA0\x80", false},               // surrogate U+D800
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    // Long ASCII runs are skipped a word at a time: the same answer with the
    // case at every place within and across a word.
    for (std::size_t before = 0; before <= 9; ++before) {
      const std::string padded = std::string(before, 'x') + c.text + std::string(9, 'y');
      EXPECT_EQ(is_valid_utf8(padded), c.valid) << before << " " << c.text;
      EXPECT_EQ(is_valid_utf8(std::string(before, 'x') + c.text), c.valid) << before << " " << c.text;
    }
  }
}

TEST(Utf8, NextCodePointStepsOverOneCharacter) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), U'a');
  EXPECT_EQ(next_code_point(text, pos), U'\u00E9');
  EXPECT_EQ(next_code_point(text, pos), U'\U0001F600');
  EXPECT_EQ(pos, text.size());
  EXPECT_EQ(next_code_point(text, pos), std::nullopt);

  std::size_t bad = 0;
  EXPECT_EQ(next_code_point("\xC3", bad), std::nullopt);
  EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace quellin
