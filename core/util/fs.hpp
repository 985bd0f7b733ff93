#pragma once
// Whole-file reads. The error is the operating system's description.
#include <string>

#include "util/expected.hpp"

namespace fs_util {

Expected<std::string, std::string> read_file(const std::string& path);

// Reads the file and checks that it is UTF-8 text.
Expected<std::string, std::string> read_text_file(const std::string& path);

bool is_directory(const std::string& path);

// Joins one component with "/" (no separator is doubled; an empty base gives
// the component alone, relative).
std::string join(const std::string& base, const std::string& component);

}  // namespace fs_util
