/*
 * Turns JSON values into escaped text and fills HTTP responses with it or with plain text.
 */
#include "host/json_reply.hpp"

namespace kvn {

namespace {

// The three characters can only occur inside strings in compact JSON, so a
// plain substitution over the encoded text is exact.
std::string escapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

template <typename Json>
std::string encodeJSON(const Json& value) {
    // Indent -1 gives the compact form the escaping relies on, and the false keeps non-ASCII
    // characters as UTF-8.
    return escapeMarkup(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

template <typename Json>
void writeJSON(httplib::Response& res, const Json& value) {
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(encodeJSON(value) + "\n", "application/json; charset=utf-8");
}

// The template bodies are visible only here, so another JSON type would fail to link without its
// own instantiations.
template std::string encodeJSON(const nlohmann::json&);
template std::string encodeJSON(const nlohmann::ordered_json&);
template void writeJSON(httplib::Response&, const nlohmann::json&);
template void writeJSON(httplib::Response&, const nlohmann::ordered_json&);

void writeText(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

// The status stays 200, so callers must look at "ok" to notice the failure.
void writeFailure(httplib::Response& res, const std::string& message) {
    writeJSON(res, nlohmann::json{{"ok", false}, {"error", message}});
}

}  // namespace kvn
