// Round trip of a frequency query as the page sees it: POST /api/tx, the
// radio answers, the "f" event arrives on the page's event stream. Direct
// CI-V to the simulator and the same simulator through Hamlib's rigctld.
// Prints median and 99th percentile over 1000 queries, and queries/s.
// Then the receive audio's way over the network link (audio_latency.hpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "audio_latency.hpp"
#include "platform/platform.hpp"
#include "radio/connect.hpp"
#include "support/fs_helpers.hpp"
#include "support/raw_client.hpp"
#include "support/rigsim.hpp"
#include "support/test_server.hpp"

using namespace kvn;
using namespace kvn::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kQueries = 1000;

bool measure(const char* label, const std::string& model, const std::string& query, const std::string& answer,
             bool network = false) {
    Rigsim sim(network ? std::vector<std::string>{"--lan", "127.0.0.1:0", "--user", "k", "--pass", "k"}
                       : std::vector<std::string>{});
    TempDir dir;
    TestServer srv(dir.path());
    srv.host.radio.setModel(model);
    srv.host.radio.setHamlibConfig({3073, "IC-7300", 115200, "RIG", "", ""});
    srv.host.radio.setLanConfig({"127.0.0.1", sim.lanPort(), "k", "k"});
    {
        ScopedEnv extra("KVN_EXTRA_PORTS", sim.extraPort());
        auto reply = radioConnect(srv.host.radio, network ? "LAN" : sim.link(), 115200, "");
        if (!reply) {
            std::fprintf(stderr, "%s: connect failed: %s\n", label, reply.error().msg.c_str());
            return false;
        }
    }
    RawClient stream(srv.port());
    stream.sendText(eventStreamRequest(srv.port(), kToken));
    stream.readUntil("event: hello", std::chrono::seconds(3));
    auto client = srv.client();

    std::vector<double> ms;
    auto begin = Clock::now();
    for (int i = 0; i < kQueries; ++i) {
        stream.received.clear();
        auto start = Clock::now();
        client.Post("/api/tx", query, "text/plain");
        if (!stream.readUntil("data: " + answer, std::chrono::seconds(5))) {
            std::fprintf(stderr, "%s: query %d unanswered\n", label, i);
            return false;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s median %6.2f ms  p99 %6.2f ms  max %6.2f ms  %7.0f queries/s\n", label, ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], ms.back(), kQueries / seconds);
    srv.host.radio.close("");
    return true;
}

}  // namespace

// `kvn_bench_tx audio` measures only the receive audio.
int main(int argc, char** argv) {
    const bool audioOnly = argc > 1 && std::string(argv[1]) == "audio";
    bool ok = true;
    if (!audioOnly) {
        std::printf("tx → f round trip, %d frequency queries each\n", kQueries);
        ok = measure("direct CI-V", "ic7300", "FEFE94E003FD", "fefee09403") && ok;
        ok = measure("network link", "ic7300", "FEFE94E003FD", "fefee09403", true) && ok;
        if (!platform::findOnPath("rigctld").empty())
            ok = measure("through Hamlib (3073)", "hamlib", "FEFEE8E003FD", "fefee0e803") && ok;
    }
    std::printf("receive audio: rigsim sends a marker → it arrives on /api/lan/audio\n");
    ok = bench::measureAudioLatency(100) && ok;
    return ok ? 0 : 1;
}
