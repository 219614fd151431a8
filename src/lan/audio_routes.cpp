/*
 * Links HTTP requests to the current network session: received audio flows from a queue of its own
 * per request into a chunked response, and posted PCM is cut into blocks for the transmit queue.
 * The stream's callbacks share ownership of the session, so it outlives a disconnect while they
 * run.
 */
#include "lan/audio_routes.hpp"

#include "host/json_reply.hpp"
#include "radio/link.hpp"

namespace kvn {

namespace {

constexpr std::size_t kTxBodyLimit = 1 << 20;
constexpr const char* kNoLan = "nessun collegamento di rete";

}  // namespace

void handleLanAudio(RadioLink& link, const httplib::Request&, httplib::Response& res) {
    auto session = link.lanCurrent();
    if (!session) return writeText(res, 503, kNoLan);
    // Taken out again by the release callback below when the response ends.
    auto queue = session->addListener();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "application/octet-stream",
        [session, queue](std::size_t, httplib::DataSink& sink) {
            // The 200 ms wait bounds how long a closed session or departed client goes unnoticed
            // during silence.
            while (!session->done.isClosed() && sink.is_writable()) {
                if (auto payload = queue->popFor(std::chrono::milliseconds(200)))
                    return sink.write(reinterpret_cast<const char*>(payload->data()), payload->size());
            }
            if (session->done.isClosed()) {
                sink.done();  // the session ended: the stream ends cleanly
                return true;
            }
            return false;
        },
        [session, queue](bool) { session->removeListener(queue); });
}

void handleLanTx(RadioLink& link, const httplib::Request& req, httplib::Response& res) {
    auto session = link.lanCurrent();
    if (!session) return writeFailure(res, kNoLan);
    const std::size_t size = std::min(req.body.size(), kTxBodyLimit);
    // A partial last block is dropped: 5000 bytes give two blocks, and 1160 bytes are left out.
    for (std::size_t at = 0; at + lan::kAudioBlock <= size; at += lan::kAudioBlock)
        session->txAudio.tryPush(Bytes(req.body.begin() + static_cast<long>(at),
                                       req.body.begin() + static_cast<long>(at + lan::kAudioBlock)));
    writeJSON(res, nlohmann::json{{"ok", true}, {"queued", session->txAudio.size()}});
}

}  // namespace kvn
