// The route table of the local HTTP server and its guard.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace kvn {

class Host;

inline constexpr const char* kNotYetAvailable = "Funzione non ancora disponibile in questa versione";

struct RouteOptions {
    std::chrono::milliseconds keepalive{15000};  // idle event streams get a comment line
};

// Only requests addressed to this loopback server (Host), from its own page
// (Origin, when present) and carrying the per-run token (header
// "X-IC7-Token", else the query key `t`) pass.
bool guardAllows(const httplib::Request& req, const std::string& token, int port);

// Registers every route on `server`, for every HTTP method.
void installRoutes(httplib::Server& server, Host& host, RouteOptions options = {});

}  // namespace kvn
