#pragma once
// How a failed system call reads in a message: the operating system's words
// and the errno, so a report can be matched to the call's manual page.
#include <cstring>
#include <string>

namespace util {

inline std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace util
