#pragma once
#include "core/util/fail.hpp"  // IWYU pragma: export
