/*
 * Walks the port range, trying to bind each port and asking its occupant for its identity only
 * when that fails. If a foreign program holds 7300 and another copy holds 7301, the result is
 * ownPort 0 and otherPort 7301.
 */
#include "host/listen.hpp"

#include <nlohmann/json.hpp>

#include "host/version.hpp"
#include "platform/platform.hpp"

namespace kvn {

bool isOurInstance(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::milliseconds(700));
    client.set_read_timeout(std::chrono::milliseconds(700));
    client.set_write_timeout(std::chrono::milliseconds(700));
    auto res = client.Get("/api/hello");
    if (!res) return false;
    // With exceptions off, malformed JSON gives a discarded value, which is_object() rejects.
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    return body.is_object() && body.value("app", "") == kAppName;
}

Result<PortClaim> claimPort(httplib::Server& server, int first, int last) {
    // The library's default would let two servers share a port; a second
    // copy must see the port as taken.
    server.set_socket_options([](socket_t sock) { platform::setExclusiveListen(sock); });
    for (int port = first; port <= last; ++port) {
        if (server.bind_to_port("127.0.0.1", port)) return PortClaim{port, 0};
        if (isOurInstance(port)) return PortClaim{0, port};
    }
    // Returns the port number the system chose, or a value below 1 on failure.
    int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return fail("nessuna porta TCP disponibile su 127.0.0.1");
    return PortClaim{port, 0};
}

}  // namespace kvn
