// Failures are values: an operation that can fail returns std::expected with
// an Error carrying the message shown to the user (Italian).
#pragma once

#include <expected>
#include <string>

namespace kvn {

struct Error {
    std::string msg;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string msg) { return std::unexpected(Error{std::move(msg)}); }

}  // namespace kvn
