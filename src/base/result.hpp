// Result<T>: a value or an Error. std::expected where the standard library
// has it; clang 14 (used for the fuzz targets) lacks it with Debian 12's
// libstdc++, so a minimal stand-in with the same surface is used there.
// Either way the type is [[nodiscard]]: a dropped error fails the build, and a
// deliberate discard is written `(void)` with its reason.
#pragma once

#include <version>

#include "base/error.hpp"

#if defined(__cpp_lib_expected) && __cpp_lib_expected >= 202202L
#include <expected>

namespace wavetally::base {

// GCC's std::expected is not [[nodiscard]]; this thin subclass is.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};
using Failure = std::unexpected<Error>;

}  // namespace wavetally::base

#else
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace wavetally::base {

class Failure {
 public:
  explicit Failure(Error err) : err_(std::move(err)) {}
  const Error& error() const& { return err_; }
  Error&& error() && { return std::move(err_); }

 private:
  Error err_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  template <typename U = T>
  requires std::is_constructible_v<T, U&&> &&(!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(
      !std::is_same_v<std::remove_cvref_t<U>, Failure>)Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure f) : v_(std::in_place_index<1>, std::move(f).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Failure f) : err_(std::in_place, std::move(f).error()) {}

  bool has_value() const { return !err_.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }
  void operator*() const {}
  const Error& error() const& { return *err_; }
  Error&& error() && { return std::move(*err_); }

 private:
  std::optional<Error> err_;
};

}  // namespace wavetally::base

#endif

namespace wavetally::base {

// The failing side of a Result: `return Fail(Wrap("send hello", err));`
inline Failure Fail(Error err) {
  return Failure(std::move(err));
}

}  // namespace wavetally::base
