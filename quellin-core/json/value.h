// A JSON value as the reader produced it or as code built it. Numbers keep
// the class the reader gave them (unsigned, signed, floating point) and
// objects keep their members in order, repeated keys included, because the
// request decoders report the first fault in member order and refuse
// repeated fields.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quellin::json {

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

// Written: JSON text that the writer made before (see json::prewrite) and
// copies as it is; the reader never gives one.
enum class Kind { Null, Bool, Unsigned, Signed, Double, String, Array, Object, Written };

// The text of a value written once, shared by every copy of the value: a
// large reply part that stays the same for many replies is written once
// and only copied into each. Equal when the texts are.
struct WrittenText {
  std::shared_ptr<const std::string> text;

  friend bool operator==(const WrittenText& a, const WrittenText& b) {
    return a.text == b.text || (a.text && b.text && *a.text == *b.text);
  }
};

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t);
  Value(bool b);
  // Integers: a negative one is signed, any other unsigned, as the reader
  // classifies them.
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  Value(I n);
  Value(double d);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);
  // A text or null when there is none, as records write their optional texts.
  Value(const std::optional<std::string>& s);
  Value(Array a);
  Value(Object o);
  Value(WrittenText w);

  // Defined out of line: g++ 12 inlines std::variant's moves into every
  // caller and then warns, wrongly, of uninitialised members.
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  // Unsigned or signed: a number without fraction or exponent that fits in 64 bits.
  bool is_integer() const { return kind() == Kind::Unsigned || kind() == Kind::Signed; }

  // Reading the wrong kind is a programming error and stops the process.
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_double() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();
  const std::string& as_written() const;
  // The text of a written value as it is shared by every copy of it.
  const std::shared_ptr<const std::string>& written_text() const;

  // The first member named `key` of an object; null pointer when there is
  // none or this is not an object (a written object included).
  const Value* find(std::string_view key) const;

  // A written value equals only a written value of the same text, never
  // the value it was written from.
  friend bool operator==(const Value& a, const Value& b);

 private:
  // The order of the alternatives follows Kind.
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object, WrittenText>
      data_;
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member& a, const Member& b) = default;
};

template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
Value::Value(I n) {
  if constexpr (std::is_signed_v<I>) {
    if (n < 0) {
      data_.emplace<std::int64_t>(static_cast<std::int64_t>(n));
      return;
    }
  }
  data_.emplace<std::uint64_t>(static_cast<std::uint64_t>(n));
}

}  // namespace quellin::json
