/*
 * Parses JSON by recursive descent over a text view, moving one cursor, pos_, forward and stopping
 * at the first fault. A caller either reads one whole value or pulls an object apart:
 * begin_object, then next_key and a read per member, then end_object and finish. Both ways share
 * the comma and key handling and the depth count. A failure comes back as an Error placed from
 * pos_, so consuming a byte before or after checking it decides the column reported. The kKeep
 * parameter runs the same grammar with or without building the result.
 */
#include "quellin-core/json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "quellin-core/json/messages.h"
#include "quellin-core/utf8.h"

namespace quellin::json {
namespace {

constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
// Also reported when the text stops inside a literal or a number (`nul`, `1.`) and after a comma
// (`[1,`).
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
// Covers a low surrogate that comes first as well as a high one followed by an escape that is not
// a low surrogate.
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Takes the optional that peek gives, so the end of the text counts as "not a digit" and digit
// loops stop there.
bool is_digit(std::optional<unsigned char> c) { return c && *c >= '0' && *c <= '9'; }

// Expects a code point that is no surrogate and at most 0x10FFFF; parse_escape sees to both.
// U+20AC takes the third branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For a well-formed number text that does not fit a double: the power of
// ten of its first significant digit, plus one (positive for huge numbers,
// negative for tiny ones).
std::int64_t decimal_magnitude(std::string_view number) {
  if (number.starts_with('-')) number.remove_prefix(1);
  const std::size_t e = number.find_first_of("eE");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
    for (char c : digits) exponent = exponent * 10 + (c - '0');  // fits: checked by the caller
    if (negative) exponent = -exponent;
    number = number.substr(0, e);
  }
  const std::size_t point = number.find('.');
  std::string_view integer = number.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
  // Leading zeros do not count. With a nonzero integer part the digits from the first nonzero one
  // on give the magnitude: 1e309 gives 1 + 309 = 310, 1e-400 gives 1 - 400 = -399.
  const std::size_t first_integer = integer.find_first_not_of('0');
  if (first_integer != std::string_view::npos) {
    return static_cast<std::int64_t>(integer.size() - first_integer) + exponent;
  }
  // Needs a nonzero digit in the fraction, or the search gives npos; a number made of zeros fits a
  // double and does not come here. 0.001e-400 gives -400 - 2 = -402.
  const std::size_t first_fraction = fraction.find_first_not_of('0');
  return exponent - static_cast<std::int64_t>(first_fraction);
}

}  // namespace

std::string Error::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

// --- positions and small steps ---

std::optional<unsigned char> Reader::peek() const {
  if (pos_ >= text_.size()) return std::nullopt;
  // The cast keeps bytes from 0x80 up positive where char is signed, so they compare as byte
  // values.
  return static_cast<unsigned char>(text_[pos_]);
}

void Reader::skip_whitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++pos_;
  }
}

Error Reader::error_at(std::string message, std::size_t index) const {
  const std::string_view before = text_.substr(0, index);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_feed = before.rfind('\n');
  const std::size_t column = last_feed == std::string_view::npos ? index : index - last_feed - 1;
  return Error{std::move(message), line, column};
}

Error Reader::error(std::string message) const { return error_at(std::move(message), pos_); }

// The byte ahead is not consumed yet, hence the + 1. At the end of the text the cap leaves the
// column on the last byte: `[` gives 1, an empty text 0.
Error Reader::peek_error(std::string message) const {
  return error_at(std::move(message), std::min(text_.size(), pos_ + 1));
}

ReadResult<void> Reader::expect_colon() {
  skip_whitespace();
  const auto c = peek();
  if (c == ':') {
    ++pos_;
    return {};
  }
  return unexpected(peek_error(std::string(c ? kExpectedColon : kEofObject)));
}

// Before each entry of an array or object: steps over the comma that must
// separate it from the previous one. `end` when the closing byte is ahead
// (left unconsumed), else the byte that starts the entry (nothing at EOF).
ReadResult<Reader::Step> Reader::step_to_entry(bool& first, char close, std::string_view comma_or_end,
                                               std::string_view eof) {
  skip_whitespace();
  auto c = peek();
  if (c == close) return Step{true, c};
  // A comma is a separator only after a first entry. In `[,1]` it is returned as the byte that
  // starts the entry, and the caller refuses it as it would any wrong byte.
  if (c == ',' && !first) {
    ++pos_;
    skip_whitespace();
    c = peek();
  } else if (c) {
    if (!first) return unexpected(peek_error(std::string(comma_or_end)));
    first = false;
  } else {
    return unexpected(peek_error(std::string(eof)));
  }
  // After a comma this may be the closing byte or nothing. Callers must test for both: the one is
  // a trailing comma, the other the end of the text.
  return Step{false, c};
}

// Steps to the next key of an object whose opening brace was consumed:
// nothing at the closing brace (left unconsumed), else the key.
ReadResult<std::optional<std::string>> Reader::member_key(bool& first) {
  auto step = step_to_entry(first, '}', kExpectedObjectCommaOrEnd, kEofObject);
  if (!step) return unexpected(std::move(step).error());
  if (step->end) return std::optional<std::string>{};
  const auto c = step->next;
  if (c == '"') {
    ++pos_;
    auto key = parse_string();
    if (!key) return unexpected(std::move(key).error());
    return std::optional<std::string>(std::move(*key));
  }
  if (c == '}') return unexpected(peek_error(std::string(kTrailingComma)));
  if (c) return unexpected(peek_error(std::string(kKeyMustBeString)));
  // Reached only when the text ends after a comma; an end without one has already failed in
  // step_to_entry.
  return unexpected(peek_error(std::string(kEofValue)));
}

// The value ahead is of the wrong type for `expected`: read a scalar to name
// it (its own syntax error comes first), name a container without entering it.
Error Reader::invalid_type_here(std::string_view expected) {
  const auto c = peek();
  // Nothing is consumed, so the error stands just before the bracket: column 0 for `[1]`. A scalar
  // is read first and the error stands after it.
  if (c == '[') return error(invalid_type(Value(Array{}), expected));
  if (c == '{') return error(invalid_type(Value(Object{}), expected));
  // Only bytes that can start a scalar go on to parse_value; anything else is no value at all, so
  // there is no type to name.
  if (!c || !(is_digit(c) || *c == '-' || *c == '"' || *c == 'n' || *c == 't' || *c == 'f')) {
    return peek_error(std::string(kExpectedValue));
  }
  auto found = parse_value();
  if (!found) return std::move(found).error();
  return error(invalid_type(*found, expected));
}

// --- the pull interface ---

ReadResult<void> Reader::begin_object(std::string_view expected) {
  // Does not step over the colon after a key, as read_value and read_u64 do, so it enters an
  // outermost object. A member that is itself an object is read whole with read_value.
  skip_whitespace();
  const auto c = peek();
  if (!c) return unexpected(peek_error(std::string(kEofValue)));
  if (c != '{') return unexpected(invalid_type_here(expected));
  // The count starts at kMaxDepth and the container that brings it to 0 is refused, so 127 levels
  // pass and the 128th fails. It is taken before the brace is consumed, which puts the error on
  // the brace.
  if (--remaining_depth_ == 0) return unexpected(peek_error(std::string(kRecursionLimit)));
  ++pos_;
  // Belongs to the object being pulled. Objects nested in its members keep a flag of their own in
  // parse_object and leave this one alone.
  first_member_ = true;
  return {};
}

ReadResult<std::optional<std::string>> Reader::next_key() {
  auto key = member_key(first_member_);
  // The colon is left for the next read, so a caller that refuses the key can call fail with the
  // reader still right behind it. An error or the end of the object clears the flag.
  after_key_ = key && key->has_value();
  return key;
}

ReadResult<Value> Reader::read_value() {
  // Cleared before the colon is read, so one key accounts for one colon. Without a key pending
  // this reads a bare value, which is how parse uses it.
  if (after_key_) {
    after_key_ = false;
    if (auto colon = expect_colon(); !colon) return unexpected(std::move(colon).error());
  }
  return parse_value();
}

ReadResult<std::uint64_t> Reader::read_u64() {
  if (after_key_) {
    after_key_ = false;
    if (auto colon = expect_colon(); !colon) return unexpected(std::move(colon).error());
  }
  skip_whitespace();
  const auto c = peek();
  if (!c) return unexpected(peek_error(std::string(kEofValue)));
  // A minus sign is let through although no negative number fits: parse_number must first tell
  // `-1`, an integer of the wrong value, from `-1.5` or `-0`, which are doubles and so of the
  // wrong type.
  if (c != '-' && !is_digit(c)) return unexpected(invalid_type_here("u64"));
  if (c == '-') ++pos_;
  auto number = parse_number(c != '-');
  if (!number) return unexpected(std::move(number).error());
  switch (number->kind()) {
    // An integer from 0 to 2^64 - 1 without a sign is Unsigned; 2^64 is already a double and ends
    // in the default branch.
    case Kind::Unsigned: return number->as_unsigned();
    case Kind::Signed: return unexpected(error(invalid_value(*number, "u64")));
    default: return unexpected(error(invalid_type(*number, "u64")));
  }
}

ReadResult<void> Reader::end_object() {
  skip_whitespace();
  const auto c = peek();
  // Once next_key has given nothing, the brace is ahead. The other branches answer a caller that
  // stops earlier: with `,"x":2}` still unread the result is "trailing comma".
  if (c == '}') {
    ++pos_;
    // Gives back the level that begin_object took.
    ++remaining_depth_;
    return {};
  }
  if (c == ',') return unexpected(peek_error(std::string(kTrailingComma)));
  return unexpected(peek_error(std::string(c ? kTrailingCharacters : kEofObject)));
}

ReadResult<void> Reader::finish() {
  skip_whitespace();
  if (peek()) return unexpected(peek_error(std::string(kTrailingCharacters)));
  return {};
}

// Moves the reader, so build the message first and read no further. In `{"id":1,"id"}` the second
// key ends at byte 12 and the brace moves the error to column 13.
Error Reader::fail(std::string message) {
  skip_whitespace();
  if (peek() == '}') ++pos_;
  return error(std::move(message));
}

// --- values ---

template <bool kKeep>
ReadResult<Value> Reader::parse_value() {
  skip_whitespace();
  const auto c = peek();
  if (!c) return unexpected(peek_error(std::string(kEofValue)));
  switch (*c) {
    case 'n': ++pos_; return parse_literal("ull", Value());
    case 't': ++pos_; return parse_literal("rue", Value(true));
    case 'f': ++pos_; return parse_literal("alse", Value(false));
    // parse_number(false) expects the minus sign to be consumed already and looks one byte back
    // for it.
    case '-': ++pos_; return parse_number(false);
    case '"': {
      ++pos_;
      auto s = parse_string<kKeep>();
      if (!s) return unexpected(std::move(s).error());
      return Value(std::move(*s));
    }
    case '[':
    case '{': {
      // Shares its count with begin_object, so an object being pulled uses up one level for the
      // values inside it. This bound also limits how deep the recursion below can go.
      if (--remaining_depth_ == 0) return unexpected(peek_error(std::string(kRecursionLimit)));
      ++pos_;
      auto v = *c == '[' ? parse_array<kKeep>() : parse_object<kKeep>();
      // Siblings must not add up: `[[],[]]` is two levels deep, not three.
      ++remaining_depth_;
      return v;
    }
    default:
      if (is_digit(c)) return parse_number(true);
      return unexpected(peek_error(std::string(kExpectedValue)));
  }
}

// Checks the letters after the first, which the caller consumed, and does not look past the last
// one. In `nullx` the x is left for whoever reads on; parse then reports trailing characters.
ReadResult<Value> Reader::parse_literal(std::string_view rest, Value value) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return unexpected(error(std::string(kEofValue)));
    // Steps before comparing, so the error falls on the byte that differs: column 4 for `nulx`.
    if (text_[pos_++] != expected) return unexpected(error(std::string(kExpectedIdent)));
  }
  return value;
}

template <bool kKeep>
ReadResult<Value> Reader::parse_array() {
  Array elements;
  bool first = true;
  while (true) {
    auto step = step_to_entry(first, ']', kExpectedListCommaOrEnd, kEofList);
    if (!step) return unexpected(std::move(step).error());
    if (step->end) break;
    // step_to_entry hands over a closing bracket as the start of an entry only after a comma;
    // without one it reports the end.
    if (step->next == ']') return unexpected(peek_error(std::string(kTrailingComma)));
    if (!step->next) return unexpected(peek_error(std::string(kEofValue)));
    auto element = parse_value<kKeep>();
    if (!element) return element;
    if constexpr (kKeep) elements.push_back(std::move(*element));
  }
  ++pos_;  // the closing bracket
  return Value(std::move(elements));
}

template <bool kKeep>
ReadResult<Value> Reader::parse_object() {
  Object members;
  bool first = true;
  while (true) {
    auto key = member_key(first);
    if (!key) return unexpected(std::move(key).error());
    if (!key->has_value()) break;
    if (auto colon = expect_colon(); !colon) return unexpected(std::move(colon).error());
    auto value = parse_value<kKeep>();
    if (!value) return value;
    // Appends without looking for the key, so repeated keys stay, in the order written. member_key
    // decodes the key text even without kKeep; here it is then dropped.
    if constexpr (kKeep) members.push_back(Member{std::move(**key), std::move(*value)});
  }
  ++pos_;  // the closing brace
  return Value(std::move(members));
}

// Classifies as the protocol requires: no sign, fraction or exponent and
// within 64 bits is unsigned; a minus sign, no fraction or exponent and
// within 64 bits is signed; everything else (also "-0") is a double.
ReadResult<Value> Reader::parse_number(bool positive) {
  // The number's text has to include the minus sign for from_chars below.
  const std::size_t start = positive ? pos_ : pos_ - 1;
  if (pos_ >= text_.size()) return unexpected(error(std::string(kEofValue)));
  const char lead = text_[pos_++];
  std::uint64_t significand = 0;
  bool fits = true;       // all integer digits fit in a u64
  bool nonzero = false;   // some digit is not 0
  if (lead == '0') {
    // A leading zero must stand alone: `01` fails on its second byte, while `0.1` and `0e5` go on.
    if (is_digit(peek())) return unexpected(peek_error(std::string(kInvalidNumber)));
  } else if (lead >= '1' && lead <= '9') {
    significand = static_cast<std::uint64_t>(lead - '0');
    nonzero = true;
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 read so far, a 5 gives a
      // limit of exactly that number and fits; a 6 gives a limit one lower, so the number becomes
      // a double. The remaining digits are still stepped over.
      if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
      if (fits) significand = significand * 10 + digit;
      ++pos_;
    }
  } else {
    return unexpected(error(std::string(kInvalidNumber)));
  }

  bool is_float = !fits;
  if (peek() == '.') {
    ++pos_;
    bool any_digit = false;
    while (is_digit(peek())) {
      // Needed for the huge exponents below: `0.0e99999999999` is zero, `0.1e99999999999` is out
      // of range.
      nonzero = nonzero || text_[pos_] != '0';
      any_digit = true;
      ++pos_;
    }
    if (!any_digit) return unexpected(peek_error(std::string(peek() ? kInvalidNumber : kEofValue)));
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    bool positive_exponent = true;
    if (peek() == '+' || peek() == '-') positive_exponent = text_[pos_++] == '+';
    if (pos_ >= text_.size()) return unexpected(error(std::string(kEofValue)));
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) return unexpected(error(std::string(kInvalidNumber)));
    std::int64_t exponent = text_[pos_ - 1] - '0';
    while (is_digit(peek())) {
      exponent = exponent * 10 + (text_[pos_++] - '0');
      // Tested after each digit, so the sum stays far below the 64-bit limit. The error also falls
      // on the digit that passes the bound: in `1e99999999999` the tenth 9, at column 12.
      if (exponent > std::numeric_limits<std::int32_t>::max()) {
        // An exponent beyond 32 bits: a number that is not zero overflows,
        // anything else is zero.
        if (nonzero && positive_exponent) return unexpected(error(std::string(kNumberOutOfRange)));
        while (is_digit(peek())) ++pos_;
        return Value(positive ? 0.0 : -0.0);
      }
    }
    is_float = true;
  }

  if (!is_float) {
    if (positive) return Value(significand);
    // No signed integer stands for -0, nor for anything below -2^63; both become doubles.
    if (significand == 0 || significand > std::uint64_t{1} << 63) return Value(-static_cast<double>(significand));
    // Negates as unsigned, where wrapping is defined. For 2^63 the result is 2^63 again, which
    // converts to the smallest int64.
    return Value(static_cast<std::int64_t>(0 - significand));
  }

  double value = 0;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  const auto [end, ec] = std::from_chars(first, last, value);
  // from_chars uses this one code for both directions and leaves value as it was, so the digits
  // must tell which it is: the magnitude is 310 for `1e309` and -399 for `1e-400`.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double; only the first is an error.
    if (decimal_magnitude(std::string_view(first, static_cast<std::size_t>(last - first))) > 0) {
      return unexpected(error(std::string(kNumberOutOfRange)));
    }
    return Value(positive ? 0.0 : -0.0);
  }
  if (std::isinf(value)) return unexpected(error(std::string(kNumberOutOfRange)));
  return Value(value);
}

// Reads a string whose opening quote was consumed, up to its closing quote.
// Without kKeep only the escapes are decoded (and dropped); the text as
// written is then checked for UTF-8 instead, which fails exactly when the
// decoded text would: an escape always decodes to whole characters.
template <bool kKeep>
ReadResult<std::string> Reader::parse_string() {
  std::string out;
  // Stays at the first byte of the string, while start moves to the byte after each escape.
  const std::size_t open = pos_;
  std::size_t start = pos_;
  while (true) {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      // Bytes from 0x80 up run through here; whether they form valid UTF-8 is tested once, at the
      // closing quote, so that error stands after the quote.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= text_.size()) return unexpected(error(std::string(kEofString)));
    const char c = text_[pos_];
    if constexpr (kKeep) out.append(text_.substr(start, pos_ - start));
    ++pos_;
    if (c == '"') break;
    if (c != '\\') return unexpected(error(std::string(kControlCharacter)));
    if (auto escape = parse_escape(out); !escape) return unexpected(std::move(escape).error());
    if constexpr (!kKeep) out.clear();
    start = pos_;
  }
  // The - 1 leaves out the closing quote, which has been consumed.
  const std::string_view written = kKeep ? std::string_view(out) : text_.substr(open, pos_ - 1 - open);
  if (!is_valid_utf8(written)) return unexpected(error(std::string(kInvalidCodePoint)));
  return out;
}

ReadResult<void> Reader::parse_escape(std::string& out) {
  if (pos_ >= text_.size()) return unexpected(error(std::string(kEofString)));
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return unexpected(error(std::string(kInvalidEscape)));
  }
  auto high = parse_hex4();
  if (!high) return unexpected(std::move(high).error());
  char32_t cp = *high;
  // Code units from DC00 to DFFF are only valid as the second half of a pair.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return unexpected(error(std::string(kLoneSurrogate)));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate must be followed at once by an escaped low one.
    for (char expected : {'\\', 'u'}) {
      if (pos_ >= text_.size()) return unexpected(error(std::string(kEofString)));
      if (text_[pos_++] != expected) return unexpected(error(std::string(kUnexpectedEndOfHex)));
    }
    auto low = parse_hex4();
    if (!low) return unexpected(std::move(low).error());
    if (*low < 0xDC00 || *low > 0xDFFF) return unexpected(error(std::string(kLoneSurrogate)));
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
  }
  append_utf8(out, cp);
  return {};
}

ReadResult<std::uint16_t> Reader::parse_hex4() {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return unexpected(error(std::string(kEofString)));
  }
  std::uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return unexpected(error(std::string(kInvalidEscape)));
    }
    // Four digits give at most 0xFFFF, so the narrowing loses nothing.
    n = static_cast<std::uint16_t>(n * 16 + digit);
  }
  return n;
}

ReadResult<Value> parse(std::string_view text) {
  Reader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return unexpected(std::move(end).error());
  return value;
}

ReadResult<void> check(std::string_view text) {
  Reader reader(text);
  // Enters parse_value directly, since read_value builds what it reads; a fresh reader has no key
  // pending, so no colon is due.
  auto value = reader.parse_value<false>();
  if (!value) return unexpected(std::move(value).error());
  return reader.finish();
}

}  // namespace quellin::json
