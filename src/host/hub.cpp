/*
 * Frames each event once and offers the same text to the subscribed queues under one lock. Streams
 * share ownership of their queue, so it stays valid for its reader after unsubscribe().
 */
#include "host/hub.hpp"

#include "host/json_reply.hpp"

namespace kvn {

std::string Hub::frame(const std::string& event, const std::string& data) {
    return "event: " + event + "\ndata: " + data + "\n\n";
}

void Hub::send(const std::string& event, const std::string& data) {
    const std::string text = frame(event, data);
    std::lock_guard lock(mu_);
    // The result is ignored on purpose: a full queue refuses the text and the loop goes on.
    for (auto& q : clients_) q->tryPush(text);
}

void Hub::sendJSON(const std::string& event, const nlohmann::json& value) {
    send(event, encodeJSON(value));
}

std::shared_ptr<Hub::Queue> Hub::subscribe() {
    auto q = std::make_shared<Queue>(kQueueCapacity);
    std::lock_guard lock(mu_);
    clients_.insert(q);
    return q;
}

void Hub::unsubscribe(const std::shared_ptr<Queue>& queue) {
    std::lock_guard lock(mu_);
    clients_.erase(queue);
}

std::size_t Hub::streamCount() const {
    std::lock_guard lock(mu_);
    return clients_.size();
}

}  // namespace kvn
