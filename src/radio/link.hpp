// The current radio link, if any, and the operations every part of the
// back end uses on it: queue a frame, close, report status and state.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cat/hamlib_config.hpp"
#include "host/hub.hpp"
#include "lan/lan_session.hpp"
#include "radio/session.hpp"

namespace kvn {

class RadioLink {
public:
    RadioLink(Hub& hub, std::filesystem::path dataDir);
    ~RadioLink();

    Hub& hub;
    const std::filesystem::path dataDir;

    // Held for a whole connect attempt: connects run one after the other.
    std::mutex connMu;

    // The chosen model key ("ic7300" until the page names one).
    std::string model() const;
    void setModel(const std::string& key);

    // Queues a complete frame on the current session; never waits. False
    // without a session or with a full queue.
    bool send(Bytes frame);

    // Ends the current session: transmitter-off frame, loops stopped, port
    // closed, the reason as status (unless empty), then a "state" event.
    void close(const std::string& reason);
    // close() from a task of its own (the loops cannot close themselves).
    void closeAsync(std::string reason);

    // Makes a probed session current and starts its loops.
    void makeCurrent(std::shared_ptr<Session> s);
    std::shared_ptr<Session> current() const;

    // The Hamlib settings last sent by the page.
    HamlibConfig hamlibConfig() const;
    void setHamlibConfig(HamlibConfig cfg);

    // The network settings last sent by the page, and the open network
    // session, if any.
    lan::LanConfig lanConfig() const;
    void setLanConfig(lan::LanConfig cfg);
    std::shared_ptr<lan::LanSession> lanCurrent() const;
    void setLanCurrent(std::shared_ptr<lan::LanSession> s);
    // Clears the network session when it is still `s`.
    void dropLan(const lan::LanSession* s);

    // Logs the message and sends it to the pages as a "status" event.
    void status(const std::string& msg);
    // {"addr", "baud", "connected", "port", "version"}, members in name order.
    nlohmann::json state() const;
    void sendState();

private:
    mutable std::mutex sessMu_;
    std::shared_ptr<Session> sess_;
    mutable std::mutex lanMu_;
    lan::LanConfig lanCfg_;
    std::shared_ptr<lan::LanSession> lanCur_;
    mutable std::mutex hamlibMu_;
    HamlibConfig hamlibCfg_;
    mutable std::mutex modelMu_;
    std::string model_ = "ic7300";
    struct Task {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::mutex tasksMu_;
    std::vector<Task> tasks_;  // pending closes, pruned when finished
};

}  // namespace kvn
