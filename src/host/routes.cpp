/*
 * Registers the local API and puts the guard in front of its routes, except /api/hello and the
 * catch-all page route. A guarded request passes guardAllows first and then reaches a handler,
 * many of which work on the shared Host or its radio link. httplib takes the first pattern that
 * matches, so the catch-all has to be registered last. Handlers keep a reference to the Host,
 * which must outlive the server.
 */
#include "host/routes.hpp"

#include <functional>
#include <nlohmann/json.hpp>

#include "cat/hamlib_connect.hpp"
#include "host/events.hpp"
#include "lan/audio_routes.hpp"
#include "host/host.hpp"
#include "host/json_reply.hpp"
#include "host/page.hpp"
#include "host/token.hpp"
#include "host/version.hpp"
#include "radio/routes.hpp"

namespace kvn {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// Routes whose services are not in this version yet: they answer a clear
// failure so the page can tell the user, and stay behind the guard.
constexpr const char* kPlannedRoutes[] = {

    "/api/logbook/config",  "/api/hamqth/config",     "/api/hamqth/lookup",
    "/api/geocode",         "/api/logbook/qso",       "/api/logbook/ifaces",
    "/api/logbook/file",     "/api/translate",
    "/api/ads/list",        "/api/ads/img",           "/api/ads/click",
    "/api/ads/imp",         "/api/psk/config",        "/api/psk/spots",
    "/api/whisper/status",
    "/api/whisper/install", "/api/whisper/transcribe",
};

void handleHello(const httplib::Request&, httplib::Response& res) {
    writeJSON(res, nlohmann::json{{"app", kAppName}, {"version", kVersion}, {"author", kAuthor}});
}

void handlePing(Host& host, httplib::Response& res) {
    host.notePing();
    writeJSON(res, nlohmann::json{{"ok", true}});
}

void handleQuit(Host& host, httplib::Response& res) {
    writeJSON(res, nlohmann::json{{"ok", true}});
    // httplib sends the response after the handler returns, so quitting runs on another thread and
    // waits 200 ms to let the reply leave first.
    host.quitAfter(std::chrono::milliseconds(200), "richiesta dalla finestra");
}

void handleDonate(httplib::Response& res) {
    Window::openExternal(kDonateUrl);
    writeJSON(res, nlohmann::json{{"ok", true}, {"url", kDonateUrl}});
}

// Paths are matched exactly and no route restricts the method.
void route(httplib::Server& server, const std::string& pattern, const Handler& handler) {
    // Each method gets its own copy of the handler, so state shared between them must be captured
    // by reference. httplib also serves HEAD through the Get handlers.
    server.Get(pattern, handler);
    server.Post(pattern, handler);
    server.Put(pattern, handler);
    server.Patch(pattern, handler);
    server.Delete(pattern, handler);
    server.Options(pattern, handler);
}

}  // namespace

bool guardAllows(const httplib::Request& req, const std::string& token, int port) {
    const std::string host = req.get_header_value("Host");
    const std::string p = std::to_string(port);
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) return false;
    if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) return false;
    std::string given = req.get_header_value("X-IC7-Token");
    // The query parameter serves clients that cannot set headers, such as a browser's EventSource.
    // An empty header counts as absent.
    if (given.empty()) given = req.get_param_value("t");
    return constantTimeEqual(given, token);
}

void installRoutes(httplib::Server& server, Host& host, RouteOptions options) {
    // The wrapper reads token and srvPort at request time, so routes may be installed before the
    // port is known, as long as it is set before the server starts.
    auto api = [&host](Handler handler) -> Handler {
        return [&host, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
            if (!guardAllows(req, host.token, host.srvPort)) return writeText(res, 403, "forbidden");
            handler(req, res);
        };
    };

    // Left outside the guard because isOurInstance() asks here from another copy, which has no
    // token to send.
    route(server, "/api/hello", handleHello);
    // The options are captured by value, since the parameter is gone by the time a request
    // arrives.
    route(server, "/api/events", api([&host, options](const httplib::Request& req, httplib::Response& res) {
              handleEvents(host, options.keepalive, req, res);
          }));
    route(server, "/api/ping", api([&host](const httplib::Request&, httplib::Response& res) { handlePing(host, res); }));
    route(server, "/api/quit", api([&host](const httplib::Request&, httplib::Response& res) { handleQuit(host, res); }));
    route(server, "/api/donate", api([](const httplib::Request&, httplib::Response& res) { handleDonate(res); }));
    // Adapts functions that take a RadioLink to the Handler shape. It accepts plain function
    // pointers only, so a lambda with captures does not fit.
    auto radio = [&host](void (*handler)(RadioLink&, const httplib::Request&, httplib::Response&)) {
        return [&host, handler](const httplib::Request& req, httplib::Response& res) { handler(host.radio, req, res); };
    };
    route(server, "/api/ports", api(handlePorts));
    route(server, "/api/connect", api(radio(handleConnect)));
    route(server, "/api/disconnect", api(radio(handleDisconnect)));
    route(server, "/api/power", api(radio(handlePower)));
    route(server, "/api/tx", api(radio(handleTx)));
    route(server, "/api/hamlib/models", api(handleHamlibModels));
    route(server, "/api/lan/audio", api(radio(handleLanAudio)));
    route(server, "/api/lan/tx", api(radio(handleLanTx)));
    route(server, "/api/hamlib/config", api(radio(handleHamlibConfig)));
    for (const char* path : kPlannedRoutes)
        route(server, path, api([](const httplib::Request&, httplib::Response& res) {
                  writeFailure(res, kNotYetAvailable);
              }));
    // Everything else, "/" included, goes to the page route.
    route(server, ".*", [&host](const httplib::Request& req, httplib::Response& res) {
        // No token is asked for here, because the page has to load before it can know one;
        // handleIndex does its own Host check.
        handleIndex(host, req, res);
    });
}

}  // namespace kvn
