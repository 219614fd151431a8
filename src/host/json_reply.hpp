// The reply conventions of the local API.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kvn {

// Compact JSON with <, > and & inside strings escaped as \u003c, \u003e and
// \u0026, so a reply can never be read as markup. Objects built ad hoc
// (nlohmann::json) list their members in ascending order; fixed records use
// nlohmann::ordered_json and keep their field order. Invalid UTF-8 is
// replaced rather than failing the reply.
template <typename Json>
std::string encodeJSON(const Json& value);

// Status 200, the JSON value and a line feed.
template <typename Json>
void writeJSON(httplib::Response& res, const Json& value);

// Errors the server raises itself: plain text with the status code.
void writeText(httplib::Response& res, int status, const std::string& message);

// {"ok": false, "error": message}
void writeFailure(httplib::Response& res, const std::string& message);

}  // namespace kvn
