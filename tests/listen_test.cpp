/*
 * Tests how the program picks its HTTP port when others hold the ports it wants. Helpers occupy
 * ports either with sockets that never answer or with an HTTP server that gives another program's
 * name, and claimPort is then run on that range. Its result has two fields: ownPort is the port it
 * bound, otherPort that of a copy already running, and in these cases the one that doesn't apply
 * is 0.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "host/listen.hpp"
#include "support/fs_helpers.hpp"
#include "support/test_server.hpp"

namespace kvn::test {
namespace {

// A port held by some other program that accepts connections and never
// answers.
class SilentListener {
public:
    explicit SilentListener(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;  // a port left in TIME_WAIT by an earlier test is free
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A port in use makes bind fail and leaves ok_ false. After listen the kernel completes
        // connections by itself, so a client connects but its request gets no reply.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
    }
    ~SilentListener() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

// `n` consecutive ports, each held by a silent listener.
std::vector<std::unique_ptr<SilentListener>> holdRange(int n, int& first) {
    // Tries bases 37 apart, 41000, 41037 and so on, until a whole run of n ports is free.
    for (int base = 41000; base < 60000; base += 37) {
        std::vector<std::unique_ptr<SilentListener>> held;
        for (int i = 0; i < n; ++i) {
            auto l = std::make_unique<SilentListener>(base + i);
            // One taken port spoils the run; the listeners already made are destroyed with held,
            // which frees their ports before the next base is tried.
            if (!l->ok()) break;
            held.push_back(std::move(l));
        }
        if (static_cast<int>(held.size()) == n) {
            first = base;
            return held;
        }
    }
    // No run was found and first is left as it was, so callers must check for an empty result
    // before using it.
    return {};
}

// Another program's HTTP server on a port, answering hello with its own name.
class ForeignServer {
public:
    ForeignServer() {
        server.Get("/api/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"app":"AltroProgramma"})", "application/json");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ForeignServer() {
        // stop makes the serving thread return. Destroying a std::thread that is still joinable
        // would end the whole test program.
        server.stop();
        thread.join();
    }
    httplib::Server server;
    int port;
    std::thread thread;
};

TEST(ClaimPort, TakesTheFirstFreePort) {
    int first = 0;
    auto held = holdRange(3, first);
    ASSERT_FALSE(held.empty());
    // Destroying the last listener closes its socket, so the only free port is the last of the
    // range. This also checks that the upper bound is included.
    held.pop_back();  // first+2 is free again
    httplib::Server server;
    auto claim = claimPort(server, first, first + 2);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->ownPort, first + 2);
    EXPECT_EQ(claim->otherPort, 0);
}

TEST(ClaimPort, EveryPortHeldByOthersFallsBackToASystemPort) {
    int first = 0;
    auto held = holdRange(3, first);
    ASSERT_FALSE(held.empty());
    httplib::Server server;
    auto start = std::chrono::steady_clock::now();
    auto claim = claimPort(server, first, first + 2);
    ASSERT_TRUE(claim);
    EXPECT_GT(claim->ownPort, 0);
    EXPECT_TRUE(claim->ownPort < first || claim->ownPort > first + 2);
    EXPECT_EQ(claim->otherPort, 0);
    // Each silent port costs at most its 700 ms hello limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(ClaimPort, HandsOverToARunningCopy) {
    TempDir dir;
    TestServer running(dir.path());
    httplib::Server server;
    // A range of one port: the running copy is the only thing to be found there.
    auto claim = claimPort(server, running.port(), running.port());
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->otherPort, running.port());
    EXPECT_EQ(claim->ownPort, 0);
}

TEST(ClaimPort, AnotherProgramAnsweringHelloIsSkipped) {
    ForeignServer foreign;
    // The server answers hello with valid JSON, so it is the app name that must tell it apart.
    EXPECT_FALSE(isOurInstance(foreign.port));
    httplib::Server server;
    auto claim = claimPort(server, foreign.port, foreign.port);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->otherPort, 0);
    EXPECT_NE(claim->ownPort, foreign.port);
}

}  // namespace
}  // namespace kvn::test
