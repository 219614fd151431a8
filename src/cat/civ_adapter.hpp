// What every CAT adapter shares: the session's writes cut into CI-V
// commands, and the synthesized replies waiting for the session's reader.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "common/sync.hpp"
#include "radio/civ.hpp"
#include "radio/serial_port.hpp"

namespace kvn {

class CivAdapterIo {
public:
    // Replies come from `radioAddr` to the controller.
    explicit CivAdapterIo(std::uint8_t radioAddr) : addr_(radioAddr) {}

    // Cuts complete frames at FD, skips leading FE bytes, ignores frames with
    // fewer than 3 bytes left, and calls handle(command, data) with the
    // address bytes left out. Pending bytes past 2048 without an FD are
    // dropped.
    template <typename Handle>
    void feed(std::span<const std::uint8_t> data, Handle&& handle) {
        for (auto b : data) {
            if (b != kEnd) {
                acc_.push_back(b);
                continue;
            }
            std::size_t i = 0;
            while (i < acc_.size() && acc_[i] == kPreamble) ++i;
            if (acc_.size() - i >= 3) handle(acc_[i + 2], Bytes(acc_.begin() + static_cast<long>(i) + 3, acc_.end()));
            acc_.clear();
        }
        if (acc_.size() > kMaxPending) acc_.clear();
    }

    // FE FE E0 addr body… FD; dropped when 256 replies are waiting.
    void reply(const Bytes& body);

    // Hands out waiting reply bytes; waits up to 200 ms for the first.
    // `ended` is asked while waiting: an error it returns ends the read.
    PortResult<std::size_t> read(std::span<std::uint8_t> buf, const std::function<std::optional<PortError>()>& ended);

private:
    static constexpr std::size_t kMaxPending = 2048;
    std::uint8_t addr_;
    Bytes acc_, pend_;
    BoundedQueue<Bytes> out_{256};
};

}  // namespace kvn
