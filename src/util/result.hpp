// Result<T, E>: a value or an error, the way every module reports failure.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolvex {

// Wraps an error so that `return fail(text);` converts into any Result.
template <class E>
struct Failure {
  E error;
};

// Decays the argument's type, so passing a named std::string copies it into a Failure<std::string>
// that owns its text, while std::move hands the text over without a copy.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}
// String literals choose this overload over the template, which would otherwise store a bare const
// char*. The message is thus an owned std::string.
inline Failure<std::string> fail(const char* error) {
  return {std::string(error)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit, so a function can simply return its value. Building by index rather than by type
  // keeps the two states distinct even when T and E are the same type.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Takes part only when E can be built from the failure's type, so an error of an unrelated type
  // is rejected at compile time.
  template <class E2, class = std::enable_if_t<std::is_constructible_v<E, E2&&>>>
  Result(Failure<E2> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return assert(ok()), std::get<0>(state_); }
  const T& value() const& { return assert(ok()), std::get<0>(state_); }
  T&& value() && { return assert(ok()), std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return assert(!ok()), std::get<1>(state_); }
  const E& error() const& { return assert(!ok()), std::get<1>(state_); }
  E&& error() && { return assert(!ok()), std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success carries no data here, so an empty optional stands for it: a default-constructed Result,
// as in `return {};`, is a success.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class E2, class = std::enable_if_t<std::is_constructible_v<E, E2&&>>>
  Result(Failure<E2> failure) : error_(E(std::move(failure.error))) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return assert(!ok()), *error_; }
  E&& error() && { return assert(!ok()), std::move(*error_); }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace tolvex
