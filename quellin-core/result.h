// Result<T, E>: a value or an error, shaped like C++23's std::expected so
// that it can be swapped for it once the toolchain allows.
#pragma once

#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quellin {

// Wraps an error so that Result's constructor can tell it from a value,
// even when T and E are the same type.
template <class E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

namespace detail {
// Reading the wrong side of a Result is a programming error; stop at once
// rather than read garbage.
[[noreturn]] inline void bad_result_access() { std::abort(); }
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result()
    requires std::is_default_constructible_v<T>
      : storage_(std::in_place_index<0>) {}

  template <class U = T>
    requires(std::is_constructible_v<T, U &&> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>)
  Result(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class G>
    requires std::is_constructible_v<E, G&&>
  Result(Unexpected<G> error) : storage_(std::in_place_index<1>, std::move(error).error()) {}

  template <class... Args>
  explicit Result(std::in_place_t, Args&&... args)
      : storage_(std::in_place_index<0>, std::forward<Args>(args)...) {}

  bool has_value() const noexcept { return storage_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { check_value(); return std::get<0>(storage_); }
  const T& value() const& { check_value(); return std::get<0>(storage_); }
  T&& value() && { check_value(); return std::get<0>(std::move(storage_)); }

  E& error() & { check_error(); return std::get<1>(storage_); }
  const E& error() const& { check_error(); return std::get<1>(storage_); }
  E&& error() && { check_error(); return std::get<1>(std::move(storage_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(storage_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  void check_value() const {
    if (!has_value()) detail::bad_result_access();
  }
  void check_error() const {
    if (has_value()) detail::bad_result_access();
  }

  std::variant<T, E> storage_;
};

// Success carries nothing; only the error side holds data.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;

  template <class G>
    requires std::is_constructible_v<E, G&&>
  Result(Unexpected<G> error) : error_(std::move(error).error()) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  void value() const {
    if (!has_value()) detail::bad_result_access();
  }

  E& error() & { check_error(); return *error_; }
  const E& error() const& { check_error(); return *error_; }
  E&& error() && { check_error(); return std::move(*error_); }

 private:
  void check_error() const {
    if (has_value()) detail::bad_result_access();
  }

  std::optional<E> error_;
};

}  // namespace quellin
