/*
 * Streams one page's events as a chunked response. The queue is subscribed before the first chunk,
 * so events sent while the opening "hello" snapshot is built wait in it. Each later provider call
 * writes one batch or one keepalive, or ends the stream, and the release callback takes the queue
 * out of the hub.
 */
#include "host/events.hpp"

#include "host/host.hpp"
#include "host/json_reply.hpp"

namespace kvn {

namespace {

// How often a waiting stream looks at shutdown and at its connection.
constexpr auto kPollSlice = std::chrono::milliseconds(250);

bool write(httplib::DataSink& sink, const std::string& text) { return sink.write(text.data(), text.size()); }

}  // namespace

void handleEvents(Host& host, std::chrono::milliseconds keepalive, const httplib::Request&,
                  httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    auto queue = host.hub.subscribe();
    using Clock = std::chrono::steady_clock;
    bool first = true;
    Clock::time_point nextKeepalive;

    res.set_chunked_content_provider(
        "text/event-stream",
        [&host, queue, keepalive, first, nextKeepalive](std::size_t, httplib::DataSink& sink) mutable {
            if (first) {
                first = false;
                nextKeepalive = Clock::now() + keepalive;
                return write(sink, Hub::frame("hello", encodeJSON(host.radio.state())));
            }
            while (sink.is_writable()) {
                if (host.quitCh.isClosed()) {
                    sink.done();
                    return true;
                }
                if (auto text = queue->popFor(kPollSlice)) {
                    std::string batch = std::move(*text);
                    // The event already popped counts as the first, so with kEventBatch at 65 at
                    // most 64 more are joined to it and one write carries up to 65 frames.
                    for (std::size_t n = 1; n < kEventBatch; ++n) {
                        auto more = queue->tryPop();
                        if (!more) break;
                        batch += *more;
                    }
                    return write(sink, batch);
                }
                // Reached only after a slice without events. Sending a batch does not move the
                // deadline, so a keepalive can follow one closely.
                if (Clock::now() >= nextKeepalive) {
                    nextKeepalive = Clock::now() + keepalive;
                    return write(sink, ": keepalive\n\n");
                }
            }
            return false;  // the page has gone
        },
        [&host, queue](bool) { host.hub.unsubscribe(queue); });
}

}  // namespace kvn
