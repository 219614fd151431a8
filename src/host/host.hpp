// Process-wide state of the running program and its single shutdown path.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/sync.hpp"
#include "host/hub.hpp"
#include "host/window.hpp"
#include "radio/link.hpp"

namespace kvn {

class Host {
public:
    Host(std::filesystem::path dataDir, std::string token, std::vector<std::string> args = {});
    ~Host();

    const std::filesystem::path dataDir;
    const std::string token;
    int srvPort = 0;  // fixed before the server starts

    Hub hub;
    RadioLink radio;
    Window window;
    Signal quitCh;  // closed once by quit(): the shutdown broadcast
    std::atomic<std::int64_t> lastPing{0};

    // Shutdown; only the first call acts, later ones return at once.
    void quit(const std::string& reason);
    // quit() from a task of its own after `delay`.
    void quitAfter(std::chrono::milliseconds delay, std::string reason);

    void notePing();  // a page heartbeat

private:
    std::atomic<bool> quitting_{false};
    std::mutex tasksMu_;
    std::vector<std::jthread> tasks_;
};

std::int64_t unixNow();

}  // namespace kvn
