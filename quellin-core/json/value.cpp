/*
 * Stores a JSON value in one variant, `data_`, and gives it back only under the type it was stored
 * as. The constructors choose the alternative, kind() reads its index, and the as_ accessors go
 * through get_or_abort, which ends the process on a mismatch. Callers therefore test the kind
 * first; find() answers a wrong kind with a null pointer instead.
 */
#include "quellin-core/json/value.h"

#include <cstdlib>
#include <utility>

namespace quellin::json {

Value::Value(std::nullptr_t) {}
Value::Value(bool b) : data_(b) {}
Value::Value(double d) : data_(d) {}
Value::Value(std::string s) : data_(std::move(s)) {}
Value::Value(std::string_view s) : data_(std::string(s)) {}
// `s` must not be null, and the text ends at its first zero byte; the string_view overload keeps
// embedded zeros.
Value::Value(const char* s) : data_(std::string(s)) {}
Value::Value(const std::optional<std::string>& s) {
  if (s) data_ = *s;
}
Value::Value(Array a) : data_(std::move(a)) {}
Value::Value(Object o) : data_(std::move(o)) {}
Value::Value(WrittenText w) : data_(std::move(w)) {}

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

namespace {
template <class T, class V>
auto& get_or_abort(V& data) {
  auto* p = std::get_if<T>(&data);
  if (!p) std::abort();
  return *p;
}
}  // namespace

bool Value::as_bool() const { return get_or_abort<bool>(data_); }
std::uint64_t Value::as_unsigned() const { return get_or_abort<std::uint64_t>(data_); }
// Value(5) is stored as unsigned, so as_signed() on it aborts although 5 would fit.
std::int64_t Value::as_signed() const { return get_or_abort<std::int64_t>(data_); }
double Value::as_double() const { return get_or_abort<double>(data_); }
const std::string& Value::as_string() const { return get_or_abort<std::string>(data_); }
const Array& Value::as_array() const { return get_or_abort<Array>(data_); }
Array& Value::as_array() { return get_or_abort<Array>(data_); }
const Object& Value::as_object() const { return get_or_abort<Object>(data_); }
Object& Value::as_object() { return get_or_abort<Object>(data_); }
const std::shared_ptr<const std::string>& Value::written_text() const {
  as_written();  // stops the process as as_written() does
  return std::get<WrittenText>(data_).text;
}

const std::string& Value::as_written() const {
  const WrittenText& written = get_or_abort<WrittenText>(data_);
  if (!written.text) std::abort();
  return *written.text;
}

// A linear scan. The pointer refers into this value's member vector and dangles once that vector
// reallocates or the value is destroyed.
const Value* Value::find(std::string_view key) const {
  const auto* members = std::get_if<Object>(&data_);
  if (!members) return nullptr;
  for (const Member& m : *members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

}  // namespace quellin::json
