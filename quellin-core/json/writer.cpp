/*
 * Turns values into compact JSON text by appending to one string. append_value walks a value
 * recursively, and append_string, the one step that can fail, checks and escapes each text; a
 * false result travels up to write(), which discards the partial text. RecordWriter builds on the
 * same two functions but keeps the given field order, holding an open object in text_ that is
 * closed only by finish() or when nested in another record.
 */
#include "quellin-core/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "quellin-core/utf8.h"

namespace quellin::json {
namespace {

constexpr std::string_view kNotUtf8 = "string is not valid UTF-8";

template <class Int>
void append_integer(std::string& out, Int n) {
  // The longest results, 18446744073709551615 and -9223372036854775808, take 20 characters, so
  // to_chars cannot run out of room and `ec` is left unread.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, end);
}

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // The shortest round-trip form of a double takes at most 24 characters, such as
  // -2.2250738585072014e-308.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // A whole number would read back as an integer; keep it a float.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

bool append_value(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      out += "null";
      return true;
    case Kind::Bool:
      out += value.as_bool() ? "true" : "false";
      return true;
    case Kind::Unsigned:
      append_integer(out, value.as_unsigned());
      return true;
    case Kind::Signed:
      append_integer(out, value.as_signed());
      return true;
    case Kind::Double:
      append_double(out, value.as_double());
      return true;
    case Kind::String:
      return append_string(out, value.as_string());
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& element : value.as_array()) {
        if (!first) out += ',';
        first = false;
        if (!append_value(out, element)) return false;
      }
      out += ']';
      return true;
    }
    case Kind::Object: {
      const Object& members = value.as_object();
      // Sorting pointers leaves the value untouched and copies no member.
      std::vector<const Member*> sorted;
      sorted.reserve(members.size());
      for (const Member& m : members) sorted.push_back(&m);
      // Stable, so repeated keys keep their order. std::string compares bytes as unsigned, which
      // puts a key starting with 0xC3 after the ASCII ones.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const Member* a, const Member* b) { return a->key < b->key; });
      out += '{';
      bool first = true;
      for (const Member* m : sorted) {
        if (!first) out += ',';
        first = false;
        if (!append_string(out, m->key)) return false;
        out += ':';
        if (!append_value(out, m->value)) return false;
      }
      out += '}';
      return true;
    }
    case Kind::Written:
      out += value.as_written();
      return true;
  }
  return false;
}

}  // namespace

bool append_string(std::string& out, std::string_view text) {
  // Checked before the first append, so a refused text leaves `out` as it was.
  if (!is_valid_utf8(text)) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    // Where char is signed, 0xC3 would be negative and pass for a control below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return true;
}

WriteResult write(const Value& value) {
  std::string out;
  if (!append_value(out, value)) return unexpected(std::string(kNotUtf8));
  return out;
}

Result<Value, std::string> prewrite(const Value& value) {
  auto text = write(value);
  if (!text) return unexpected(std::move(text).error());
  return Value(WrittenText{std::make_shared<const std::string>(std::move(*text))});
}

// text_ starts as "{", so a length above 1 means a field is already there and a comma is due.
// After a failure nothing more is appended and failed_ stays set.
bool RecordWriter::start_field(std::string_view key) {
  if (failed_) return false;
  if (text_.size() > 1) text_ += ',';
  if (!append_string(text_, key)) {
    failed_ = true;
    return false;
  }
  text_ += ':';
  return true;
}

RecordWriter& RecordWriter::field(std::string_view key, const Value& value) {
  if (start_field(key) && !append_value(text_, value)) failed_ = true;
  return *this;
}

RecordWriter& RecordWriter::field(std::string_view key, const RecordWriter& record) {
  if (!start_field(key)) return *this;
  if (record.failed_) {
    failed_ = true;
  } else {
    // The nested text_ is still open, so its closing brace is added here; `record` itself is
    // unchanged.
    text_ += record.text_;
    text_ += '}';
  }
  return *this;
}

RecordWriter& RecordWriter::reserve(std::size_t bytes) {
  text_.reserve(bytes);
  return *this;
}

WriteResult RecordWriter::finish() const& {
  if (failed_) return unexpected(std::string(kNotUtf8));
  return text_ + '}';
}

// Moves the text out, so the record must not be used afterwards.
WriteResult RecordWriter::finish() && {
  if (failed_) return unexpected(std::string(kNotUtf8));
  text_ += '}';
  return std::move(text_);
}

}  // namespace quellin::json
