// Round trip of a frequency query as the page sees it: POST /api/tx, the
// simulator answers, the "f" event arrives on the page's event stream.
// Prints the median and the 99th percentile over 1000 queries.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "radio/connect.hpp"
#include "support/fs_helpers.hpp"
#include "support/raw_client.hpp"
#include "support/rigsim.hpp"
#include "support/test_server.hpp"

using namespace kvn;
using namespace kvn::test;
using Clock = std::chrono::steady_clock;

int main() {
    Rigsim sim;
    TempDir dir;
    TestServer srv(dir.path());
    {
        ScopedEnv extra("KVN_EXTRA_PORTS", sim.extraPort());
        auto reply = radioConnect(srv.host.radio, sim.link(), 115200, "");
        if (!reply) {
            std::fprintf(stderr, "connect failed: %s\n", reply.error().msg.c_str());
            return 1;
        }
    }
    RawClient stream(srv.port());
    stream.sendText(eventStreamRequest(srv.port(), kToken));
    stream.readUntil("event: hello", std::chrono::seconds(3));
    auto client = srv.client();

    constexpr int kQueries = 1000;
    std::vector<double> ms;
    for (int i = 0; i < kQueries; ++i) {
        stream.received.clear();
        auto start = Clock::now();
        client.Post("/api/tx", "FEFE94E003FD", "text/plain");
        if (!stream.readUntil("data: fefee09403", std::chrono::seconds(2))) {
            std::fprintf(stderr, "query %d unanswered\n", i);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("tx→f round trip over %d queries: median %.2f ms, p99 %.2f ms, max %.2f ms\n", kQueries,
                ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    srv.host.radio.close("");
    return 0;
}
