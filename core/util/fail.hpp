#pragma once
// The one error value of every command: a usage error (exit 2, printed as
// is) or a runtime error (exit 1, printed after the program prefix). It sits
// beside Expected so that every layer can return it without reaching up
// into the command line.
#include <string>

#include "core/util/expected.hpp"

struct Fail {
  enum class Kind { Usage, Error };
  Kind kind = Kind::Error;
  std::string message;

  static Fail usage(std::string m) { return {Kind::Usage, std::move(m)}; }
  static Fail error(std::string m) { return {Kind::Error, std::move(m)}; }
};

template <class T = void>
using Result = Expected<T, Fail>;

inline Unexpected<Fail> usage_fail(std::string m) { return {Fail::usage(std::move(m))}; }
inline Unexpected<Fail> error_fail(std::string m) { return {Fail::error(std::move(m))}; }
