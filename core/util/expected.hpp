#pragma once
// A small expected-style result: a value, or an error of type E. Errors are
// values here; nothing in the suite throws across a module border.
#include <utility>
#include <variant>

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class U>
  Expected(Unexpected<U> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <class U>
  Expected(Unexpected<U> u) : error_(std::move(u.error)), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool ok_ = true;
};

// Forwarding of a failure to the caller, so a function reads as its steps
// rather than as a ladder of checks. The caller's error type must be
// constructible from the callee's.
//
//   TRY(check(x));                      // stops here on failure
//   TRY_ASSIGN(auto text, read(path));  // declares text from the value
//
// Macros rather than GCC statement expressions, which -Wpedantic rejects.
// TRY_ASSIGN expands to several statements so that the name it declares is
// visible after it: use it only where a declaration may stand.
#define TRY(expr)                                                                    \
  do {                                                                               \
    auto&& velmo_try_result_ = (expr);                                               \
    if (!velmo_try_result_) return unexpected(std::move(velmo_try_result_).error()); \
  } while (0)

#define VELMO_TRY_CONCAT_(a, b) a##b
#define VELMO_TRY_NAME_(line) VELMO_TRY_CONCAT_(velmo_try_assign_, line)
#define TRY_ASSIGN(var, expr) VELMO_TRY_ASSIGN_(var, expr, VELMO_TRY_NAME_(__LINE__))
#define VELMO_TRY_ASSIGN_(var, expr, holder)                 \
  auto holder = (expr);                                      \
  if (!holder) return unexpected(std::move(holder).error()); \
  var = std::move(holder).value()
