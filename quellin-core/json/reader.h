// The JSON reader. Its error texts and positions are part of the socket
// protocol: a client sees them in BAD_REQUEST replies, so they are fixed
// ("expected value at line 1 column 9").
//
// A Reader pulls one object member by member, so that a caller can read a
// member in its own way as soon as its key is known (the request envelope
// reads "id" as a u64 at once and refuses a second "id" before looking at
// the rest of the line). `parse` reads one whole value.
//
// Positions: line 1 plus the line feeds before the point of the fault;
// column the number of bytes after the last line feed up to that point.
// A fault found on a byte that was consumed is placed after it, one found
// by looking ahead at a byte is placed on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::json {

struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}"
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using ReadResult = Result<T, Error>;

// Arrays and objects nested this deep (the outermost counting as 1) are
// refused with "recursion limit exceeded".
inline constexpr int kMaxDepth = 128;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips white space and enters an object. Anything else fails with
  // "invalid type: {found}, expected {expected}".
  ReadResult<void> begin_object(std::string_view expected);
  // The next member's key, or nothing at the object's closing brace.
  ReadResult<std::optional<std::string>> next_key();
  // After next_key: the member's value. Outside an object: one whole value.
  ReadResult<Value> read_value();
  // As read_value, but the value must be an unsigned 64-bit integer:
  // "invalid value: integer `-1`, expected u64", "invalid type: ..., expected u64".
  ReadResult<std::uint64_t> read_u64();
  // After next_key gave nothing: leaves the object.
  ReadResult<void> end_object();
  // Only white space may follow: else "trailing characters".
  ReadResult<void> finish();
  // An error of the caller's own while it reads the current object (a
  // repeated or missing field, a value that does not fit), placed where the
  // reader stands once it has stepped over white space and a closing brace.
  Error fail(std::string message);

 private:
  friend ReadResult<void> check(std::string_view text);

  std::optional<unsigned char> peek() const;
  void skip_whitespace();
  Error error_at(std::string message, std::size_t index) const;
  Error error(std::string message) const;       // after the consumed byte
  Error peek_error(std::string message) const;  // on the byte looked at
  ReadResult<void> expect_colon();
  struct Step {
    bool end = false;
    std::optional<unsigned char> next;
  };
  ReadResult<Step> step_to_entry(bool& first, char close, std::string_view comma_or_end, std::string_view eof);
  ReadResult<std::optional<std::string>> member_key(bool& first);
  Error invalid_type_here(std::string_view expected);

  // kKeep false reads the same text with the same errors but builds
  // nothing: containers and strings come back empty.
  template <bool kKeep = true>
  ReadResult<Value> parse_value();
  template <bool kKeep>
  ReadResult<Value> parse_array();
  template <bool kKeep>
  ReadResult<Value> parse_object();
  ReadResult<Value> parse_literal(std::string_view rest, Value value);
  ReadResult<Value> parse_number(bool positive);
  template <bool kKeep = true>
  ReadResult<std::string> parse_string();
  ReadResult<void> parse_escape(std::string& out);
  ReadResult<std::uint16_t> parse_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth;
  bool first_member_ = true;
  bool after_key_ = false;
};

// Reads one JSON value with nothing but white space around it.
ReadResult<Value> parse(std::string_view text);

// Whether `text` is what parse reads, with parse's error when it is not,
// without building the value: for a text that is passed on as it is.
ReadResult<void> check(std::string_view text);

}  // namespace quellin::json
