#pragma once
// The one error value of every command: a usage error (exit 2, printed as
// is) or a runtime error (exit 1, printed after the program prefix). It sits
// beside Expected so that every layer can return it without reaching up
// into the command line.
#include <optional>
#include <string>

#include "core/util/expected.hpp"

// What an answer with an error status said, kept beside the printed
// message so that a caller decides on the status or the service's code
// rather than on the words of the message.
struct HttpFailure {
  long status = 0;
  std::string code;        // the service's error code ("FunctionNotFound"), empty when it gave none
  std::string message;     // the service's own message, empty when it gave none
  std::string request_id;  // empty when the answer named none
  std::string action;      // of the request, empty when the request had none
  std::string host;        // the request went to
};

struct Fail {
  enum class Kind { Usage, Error };
  Kind kind = Kind::Error;
  std::string message;
  // Set only when the failure is an answer with an error status.
  std::optional<HttpFailure> http = std::nullopt;

  static Fail usage(std::string m) { return {Kind::Usage, std::move(m)}; }
  static Fail error(std::string m) { return {Kind::Error, std::move(m)}; }
  static Fail answer(std::string m, HttpFailure http) { return {Kind::Error, std::move(m), std::move(http)}; }

  bool is_status(long status) const { return http && http->status == status; }
  // The service's error code, empty for a failure without an answer.
  const std::string& code() const {
    static const std::string none;
    return http ? http->code : none;
  }
};

template <class T = void>
using Result = Expected<T, Fail>;

inline Unexpected<Fail> usage_fail(std::string m) { return {Fail::usage(std::move(m))}; }
inline Unexpected<Fail> error_fail(std::string m) { return {Fail::error(std::move(m))}; }
inline Unexpected<Fail> error_fail(Fail f) { return {std::move(f)}; }
