// The server-sent event stream of one open page.
#pragma once

#include <httplib.h>

#include <chrono>

namespace kvn {

class Host;

// At most this many queued events go out per flush.
inline constexpr std::size_t kEventBatch = 65;

void handleEvents(Host& host, std::chrono::milliseconds keepalive, const httplib::Request& req,
                  httplib::Response& res);

}  // namespace kvn
