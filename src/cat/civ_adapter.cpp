/*
 * Wraps reply bodies in CI-V frames, queues them, and lets the reader take them out as a plain
 * byte stream.
 */
#include "cat/civ_adapter.hpp"

namespace kvn {

void CivAdapterIo::reply(const Bytes& body) {
    Bytes f = {kPreamble, kPreamble, kController, addr_};
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(kEnd);
    out_.tryPush(std::move(f));
}

PortResult<std::size_t> CivAdapterIo::read(std::span<std::uint8_t> buf,
                                           const std::function<std::optional<PortError>()>& ended) {
    using Clock = std::chrono::steady_clock;
    if (pend_.empty()) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(200);
        while (pend_.empty()) {
            if (auto e = ended()) return std::unexpected(*e);
            auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return 0;
            // Waits in slices of at most 20 ms, so `ended` is asked often and a close ends the
            // read soon.
            if (auto f = out_.popFor(std::min<Clock::duration>(left, std::chrono::milliseconds(20))))
                pend_ = std::move(*f);
        }
    }
    std::size_t n = std::min(buf.size(), pend_.size());
    std::copy_n(pend_.begin(), n, buf.begin());
    // What does not fit in `buf` stays for the next read.
    pend_.erase(pend_.begin(), pend_.begin() + static_cast<long>(n));
    return n;
}

}  // namespace kvn
