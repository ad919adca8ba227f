// The compact JSON writer: no white space between tokens; in strings only
// the quotation mark, the backslash and the control characters below 0x20
// are escaped, everything else is written as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"

namespace quellin::json {

// Writing fails only when a string or key is not valid UTF-8: such text has
// no JSON form, and sending it on would break the reader at the other end.
using WriteResult = Result<std::string, std::string>;

// The text of a value. Object keys come out in byte order (repeated keys in
// the order they hold), so every object built as a value is written sorted.
// A double is written in its shortest round-trip form and always reads back
// as a floating-point number (25.0, 1e+20); NaN and infinities as null.
WriteResult write(const Value& value);

// The value written now, kept as its text (Kind::Written): writing it again
// copies that text and checks nothing more. Fails as write() does.
Result<Value, std::string> prewrite(const Value& value);

// Appends the quoted, escaped form of `text`; false when it is not UTF-8.
bool append_string(std::string& out, std::string_view text);

// Writes a record's fields in the order they are given, for the envelopes
// whose keys have a fixed order instead of the sorted one.
class RecordWriter {
 public:
  RecordWriter& field(std::string_view key, const Value& value);
  RecordWriter& field(std::string_view key, const RecordWriter& record);
  // Room for a record of `bytes` in all, so that a long field is copied once.
  RecordWriter& reserve(std::size_t bytes);
  WriteResult finish() const&;
  // The same without copying the text.
  WriteResult finish() &&;

 private:
  bool start_field(std::string_view key);

  std::string text_ = "{";
  bool failed_ = false;
};

}  // namespace quellin::json
