/*
 * Keeps the current session, the network session and the chosen settings, each group behind its
 * own mutex, and hands out copies or shared pointers so callers work without the lock. makeCurrent
 * publishes a session and starts it; close takes it out and shuts it down. Status texts and state
 * objects go to the pages through the hub.
 */
#include "radio/link.hpp"

#include <spdlog/fmt/fmt.h>

#include "host/log.hpp"
#include "host/version.hpp"
#include "radio/models.hpp"

namespace kvn {

RadioLink::RadioLink(Hub& h, std::filesystem::path dir) : hub(h), dataDir(std::move(dir)) {}

// Pending closes use this object, so they are joined before the last session is closed and the
// members go.
RadioLink::~RadioLink() {
    {
        std::lock_guard lock(tasksMu_);
        tasks_.clear();  // joins pending closes
    }
    close("");
}

std::string RadioLink::model() const {
    std::lock_guard lock(modelMu_);
    return model_;
}

void RadioLink::setModel(const std::string& key) {
    std::lock_guard lock(modelMu_);
    model_ = key;
}

HamlibConfig RadioLink::hamlibConfig() const {
    std::lock_guard lock(hamlibMu_);
    return hamlibCfg_;
}

void RadioLink::setHamlibConfig(HamlibConfig cfg) {
    std::lock_guard lock(hamlibMu_);
    hamlibCfg_ = std::move(cfg);
}

lan::LanConfig RadioLink::lanConfig() const {
    std::lock_guard lock(lanMu_);
    return lanCfg_;
}

void RadioLink::setLanConfig(lan::LanConfig cfg) {
    std::lock_guard lock(lanMu_);
    lanCfg_ = std::move(cfg);
}

std::shared_ptr<lan::LanSession> RadioLink::lanCurrent() const {
    std::lock_guard lock(lanMu_);
    return lanCur_;
}

void RadioLink::setLanCurrent(std::shared_ptr<lan::LanSession> s) {
    std::lock_guard lock(lanMu_);
    lanCur_ = std::move(s);
}

void RadioLink::dropLan(const lan::LanSession* s) {
    std::lock_guard lock(lanMu_);
    // Compared by pointer, so a late drop of an old session leaves its replacement in place.
    if (lanCur_.get() == s) lanCur_.reset();
}

bool RadioLink::send(Bytes frame) {
    auto s = current();
    return s && s->txq.tryPush(std::move(frame));
}

void RadioLink::close(const std::string& reason) {
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(sessMu_);
        // Swapped out under the lock, so only one caller gets the session, and the shutdown itself
        // runs without blocking current().
        s.swap(sess_);
    }
    // A session that was already closed elsewhere produces no second status or state event.
    if (!s || !s->closeOnce()) return;
    if (!reason.empty()) status(reason);
    sendState();
}

void RadioLink::closeAsync(std::string reason) {
    std::lock_guard lock(tasksMu_);
    std::erase_if(tasks_, [](const Task& t) { return t.finished->load(); });  // joins them
    // Shared between the vector entry and the thread, so the flag stays valid when the vector
    // moves its entries.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({finished, std::jthread([this, finished, reason = std::move(reason)] {
                          close(reason);
                          *finished = true;
                      })});
}

// Does not close a session it replaces; radioConnect calls close first.
void RadioLink::makeCurrent(std::shared_ptr<Session> s) {
    {
        std::lock_guard lock(sessMu_);
        sess_ = s;
    }
    // Started after publishing, so loops that look up the current session find it.
    s->start(*this);
}

std::shared_ptr<Session> RadioLink::current() const {
    std::lock_guard lock(sessMu_);
    return sess_;
}

void RadioLink::status(const std::string& msg) {
    logger().info("{}", msg);
    hub.sendJSON("status", {{"msg", msg}});
}

nlohmann::json RadioLink::state() const {
    nlohmann::json st{{"connected", false}, {"version", kVersion}};
    if (auto s = current()) {
        st["connected"] = true;
        st["port"] = s->name;
        st["baud"] = s->baud;
        st["addr"] = fmt::format("{:02X}", s->addr);
    }
    return st;
}

void RadioLink::sendState() { hub.sendJSON("state", state()); }

}  // namespace kvn
