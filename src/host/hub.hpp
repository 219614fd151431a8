// Fan-out of back-end events to every open page. A sender never waits: each
// page has its own bounded queue, and a full queue loses the event for that
// page only.
#pragma once

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_set>

#include "common/sync.hpp"

namespace kvn {

class Hub {
public:
    static constexpr std::size_t kQueueCapacity = 512;
    using Queue = BoundedQueue<std::string>;

    // Frames "event: NAME\ndata: DATA\n\n" and offers it to every stream.
    // `data` must not contain line feeds.
    void send(const std::string& event, const std::string& data);
    void sendJSON(const std::string& event, const nlohmann::json& value);

    std::shared_ptr<Queue> subscribe();
    void unsubscribe(const std::shared_ptr<Queue>& queue);
    std::size_t streamCount() const;

    static std::string frame(const std::string& event, const std::string& data);

private:
    mutable std::mutex mu_;
    std::unordered_set<std::shared_ptr<Queue>> clients_;
};

}  // namespace kvn
