#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace kvn {

// n bytes from the system's cryptographic source as 2n lower-case hex digits.
Result<std::string> randomHex(std::size_t n);

// Compares without an early exit, so timing does not reveal a prefix.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace kvn
