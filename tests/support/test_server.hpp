// A real server with the program's routes on a system-chosen loopback port.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "host/host.hpp"
#include "host/routes.hpp"

namespace kvn::test {

inline constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

class TestServer {
public:
    explicit TestServer(const std::filesystem::path& dataDir, RouteOptions options = {});
    ~TestServer();

    int port() const { return host.srvPort; }
    std::string hostHeader() const { return "127.0.0.1:" + std::to_string(port()); }
    // A client whose requests carry the token header.
    httplib::Client client() const;

    Host host;
    httplib::Server server;

private:
    std::thread thread_;
};

}  // namespace kvn::test
