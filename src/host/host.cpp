/*
 * Holds the shared program state and ends it through quit(), called directly or from a delayed
 * task. The atomic exchange lets one caller through, which closes the radio before quitCh wakes
 * its waiters.
 */
#include "host/host.hpp"

#include "host/log.hpp"

namespace kvn {

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Host::Host(std::filesystem::path dir, std::string tok, std::vector<std::string> args)
    : dataDir(std::move(dir)), token(std::move(tok)), radio(hub, dataDir), window(dataDir, std::move(args)) {
    lastPing = unixNow();
}

Host::~Host() {
    std::lock_guard lock(tasksMu_);
    // Joined while radio and quitCh still exist, because a delayed task may yet call quit() on
    // them.
    tasks_.clear();  // joins
}

void Host::quit(const std::string& reason) {
    if (quitting_.exchange(true)) return;
    logger().info("Uscita: {}", reason);
    radio.close("Applicazione chiusa");
    quitCh.close();
}

void Host::quitAfter(std::chrono::milliseconds delay, std::string reason) {
    std::lock_guard lock(tasksMu_);
    tasks_.emplace_back([this, delay, reason = std::move(reason)] {
        std::this_thread::sleep_for(delay);
        quit(reason);
    });
}

void Host::notePing() {
    lastPing = unixNow();
    window.launchOK();
}

}  // namespace kvn
