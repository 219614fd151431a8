// Receive audio over the network link, end to end: rigsim puts a marker into
// its audio five times a second (--audio-marks) and prints the CLOCK_MONOTONIC
// time the packet carrying it left; the marker is then looked for in the
// program's /api/lan/audio stream, and its arrival is timed on the same
// clock (steady_clock is CLOCK_MONOTONIC). Prints median and 99th percentile.
#pragma once

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <boost/process.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "radio/connect.hpp"
#include "support/fs_helpers.hpp"
#include "support/test_server.hpp"

namespace kvn::bench {

// Finds rigsim's markers (16 samples alternating at +/-30000, at 24 kHz) in a
// stream of 16-bit little-endian samples that arrives in pieces.
class MarkerFinder {
public:
    // Feeds bytes; returns where the markers completed in them start, counted
    // in samples from the beginning of the stream.
    std::vector<std::uint64_t> feed(const char* data, std::size_t n) {
        std::vector<std::uint64_t> found;
        for (std::size_t i = 0; i < n; ++i) {
            if (!odd_) {
                low_ = static_cast<std::uint8_t>(data[i]);
                odd_ = true;
                continue;
            }
            odd_ = false;
            const auto s = static_cast<std::int16_t>(low_ | static_cast<std::uint8_t>(data[i]) << 8);
            const int sign = s >= kLevel ? 1 : s <= -kLevel ? -1 : 0;
            run_ = sign != 0 && sign == -lastSign_ ? run_ + 1 : sign != 0 ? 1 : 0;
            lastSign_ = sign;
            if (run_ == kRun) found.push_back(samples_ + 1 - kRun);
            ++samples_;
        }
        return found;
    }

private:
    static constexpr int kLevel = 25000, kRun = 12;
    bool odd_ = false;
    std::uint8_t low_ = 0;
    int run_ = 0, lastSign_ = 0;
    std::uint64_t samples_ = 0;
};

inline bool measureAudioLatency(int wanted) {
    constexpr int kMarkEveryMs = 200;
    using SteadyClock = std::chrono::steady_clock;
    namespace bp = boost::process;
    test::TempDir dir;
    const std::string link = (dir.path() / "radio").string();
    bp::ipstream out;
    bp::child sim(KVN_RIGSIM, bp::args({"--link", link, "--lan", "127.0.0.1:0", "--user", "k", "--pass", "k",
                                        "--audio-marks", std::to_string(kMarkEveryMs)}),
                  bp::std_out > out, bp::std_err > bp::null);
    int lanPort = 0;
    for (std::string line; lanPort == 0 && std::getline(out, line);)
        if (line.rfind("rigsim: lan ", 0) == 0) lanPort = std::atoi(line.c_str() + line.rfind(':') + 1);
    if (lanPort == 0) {
        std::fprintf(stderr, "audio latency: rigsim did not start its network radio\n");
        return false;
    }
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, std::int64_t>> sent;  // each marker's sample in rigsim, when it left (ns)
    std::thread reader([&] {
        for (std::string line; std::getline(out, line);) {
            std::istringstream words(line);
            std::string prefix, kind;
            std::uint64_t sample = 0;
            std::int64_t ns = 0;
            if (words >> prefix >> kind >> sample >> ns && kind == "mark") {
                std::lock_guard guard(lock);
                sent.emplace_back(sample, ns);
            }
        }
    });

    bool ok = false;
    std::vector<double> ms;
    {
        test::TempDir data;
        test::TestServer srv(data.path());
        srv.host.radio.setModel("ic7300");
        srv.host.radio.setLanConfig({"127.0.0.1", lanPort, "k", "k"});
        if (auto reply = radioConnect(srv.host.radio, "LAN", 0, ""); !reply) {
            std::fprintf(stderr, "audio latency: connect failed: %s\n", reply.error().msg.c_str());
        } else {
            struct Arrival {
                std::uint64_t sample;  // in the stream
                std::int64_t ns;
            };
            std::vector<Arrival> arrived;
            MarkerFinder finder;
            const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kMarkEveryMs) * (wanted + 25);
            auto client = srv.client();
            client.set_read_timeout(std::chrono::seconds(5));
            client.Get("/api/lan/audio", [&](const char* d, std::size_t n) {
                const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
                for (const auto at : finder.feed(d, n)) arrived.push_back({at, now});
                return static_cast<int>(arrived.size()) < wanted + 2 && SteadyClock::now() < deadline;
            });
            srv.host.radio.close("");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last mark lines
            std::lock_guard guard(lock);
            // The first marker in the stream (the one before may have been cut
            // by its start) pairs with the last one rigsim sent before it
            // arrived; the others follow by their distance in samples, so a
            // marker late by more than the time between markers still pairs
            // with its own.
            if (arrived.size() >= 2) {
                const auto before = std::ranges::upper_bound(sent, arrived[1].ns, {}, &std::pair<std::uint64_t, std::int64_t>::second);
                if (before != sent.begin()) {
                    const auto shift = static_cast<std::int64_t>((before - 1)->first) - static_cast<std::int64_t>(arrived[1].sample);
                    for (std::size_t i = 1; i < arrived.size(); ++i) {
                        const auto sample = static_cast<std::uint64_t>(static_cast<std::int64_t>(arrived[i].sample) + shift);
                        const auto mark = std::ranges::find(sent, sample, &std::pair<std::uint64_t, std::int64_t>::first);
                        if (mark != sent.end()) ms.push_back(static_cast<double>(arrived[i].ns - mark->second) / 1e6);
                    }
                }
            }
            ok = static_cast<int>(ms.size()) >= wanted;
            if (!ok) std::fprintf(stderr, "audio latency: %zu of %d markers arrived\n", ms.size(), wanted);
        }
    }
    ::kill(sim.id(), SIGTERM);
    sim.wait();
    reader.join();
    if (!ok) return false;
    std::sort(ms.begin(), ms.end());
    const auto rank = [&](double share) {  // nearest rank
        return ms[static_cast<std::size_t>(std::max(1.0, std::ceil(share * static_cast<double>(ms.size())))) - 1];
    };
    std::printf("%-22s median %6.2f ms  p90 %6.2f ms  p99 %6.2f ms  max %6.2f ms  %zu markers\n", "network audio",
                rank(0.5), rank(0.9), rank(0.99), ms.back(), ms.size());
    return true;
}

}  // namespace kvn::bench
