/*
 * Answers the public schedule queries or serves the built-in page with the token and port written
 * into it. The order of checks in handleIndex matters: schedule queries first, then 404 for other
 * paths, then the Host check that stands before the token.
 */
#include "host/page.hpp"

#include <nlohmann/json.hpp>

#include "host/host.hpp"
#include "host/json_reply.hpp"
#include "host/version.hpp"
#include "services/schedules.hpp"

// The two symbols bound the page bytes, the end one lying just past the last byte, so their
// difference is the length and no terminator is needed.
extern "C" const char kvn_page_begin[];
extern "C" const char kvn_page_end[];

namespace kvn {

std::string_view embeddedPage() {
    return {kvn_page_begin, static_cast<std::size_t>(kvn_page_end - kvn_page_begin)};
}

std::string injectNative(std::string_view page, const std::string& token, int port) {
    static constexpr std::string_view kHeadEnd = "</head>";
    auto at = page.find(kHeadEnd);
    if (at == std::string_view::npos) return std::string(page);
    // JSON string literals are valid JavaScript string literals.
    std::string script = "<script>window.IC7_NATIVE={token:" + nlohmann::json(token).dump() +
                         ",version:" + nlohmann::json(kVersion).dump() +
                         ",port:" + std::to_string(port) + "};</script>";
    // With "</head>" at offset 40, bytes 0 to 39 are copied, then the script, then the rest from
    // offset 40, so the tag itself is kept.
    std::string out;
    out.reserve(page.size() + script.size());
    out.append(page.substr(0, at)).append(script).append(page.substr(at));
    return out;
}

void handleIndex(const Host& host, const httplib::Request& req, httplib::Response& res) {
    // The public schedule queries answer on any path, without token or Host
    // check, so that other programs can read them.
    const std::string api = req.get_param_value("api");
    if (api == "numbers") return handleNumbers(req, res);
    if (api == "onair") return handleOnAir(req, res);
    if (api == "broadcast") return handleBroadcast(req, res);

    if (req.path != "/" && req.path != "/index.html") return writeText(res, 404, "404 page not found");
    const std::string hostHeader = req.get_header_value("Host");
    const std::string port = std::to_string(host.srvPort);
    if (hostHeader != "127.0.0.1:" + port && hostHeader != "localhost:" + port)
        return writeText(res, 403, "forbidden");

    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(injectNative(embeddedPage(), host.token, host.srvPort), "text/html; charset=utf-8");
}

}  // namespace kvn
