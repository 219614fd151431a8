/*
 * Runs the real routes on a loopback port with a listener thread of its own. The port is bound and
 * stored in the host before the routes are installed, and the constructor returns once the server
 * is running, so clients can connect at once.
 */
#include "support/test_server.hpp"

#include "platform/platform.hpp"

namespace kvn::test {

TestServer::TestServer(const std::filesystem::path& dataDir, RouteOptions options)
    : host(dataDir, kToken) {
    server.set_socket_options([](socket_t sock) { platform::setExclusiveListen(sock); });
    host.srvPort = server.bind_to_any_port("127.0.0.1");
    installRoutes(server, host, options);
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    host.quitCh.close();  // ends open event streams
    server.stop();
    thread_.join();
}

httplib::Client TestServer::client() const {
    httplib::Client c("127.0.0.1", port());
    c.set_default_headers({{"X-IC7-Token", kToken}});
    c.set_read_timeout(std::chrono::seconds(5));
    return c;
}

}  // namespace kvn::test
