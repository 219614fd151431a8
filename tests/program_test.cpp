// The real executable, started as a user starts it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <boost/process.hpp>
#include <mutex>
#include <regex>
#include <thread>

#include "support/fs_helpers.hpp"

namespace kvn::test {
namespace {

namespace bp = boost::process;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the program as a child process and gathers its error output on a thread, so tests can wait
// for a line or for the exit. The destructor ends the child if it is still running, so a failed
// assertion leaves no process behind.
class Program {
public:
    explicit Program(const std::filesystem::path& localAppData) {
        auto env = boost::this_process::environment();
        // Points the program's data folder at the test's own, so its log stays apart from the
        // user's, and two Programs given the same folder share one log.
        env["LOCALAPPDATA"] = localAppData.string();
        env["KVN_BROWSER"] = "none";
        child_ = bp::child(KVN_BINARY, env, bp::std_out > bp::null, bp::std_err > err_);
        // The pipe must be read all the time: once it is full, the child would block on its next
        // write. The loop ends when the error stream closes.
        reader_ = std::thread([this] {
            for (std::string line; std::getline(err_, line);) {
                std::lock_guard lock(mu_);
                lines_ += line + "\n";
            }
        });
    }
    ~Program() {
        if (child_.running()) child_.terminate();
        child_.wait();
        // Joined after the child has gone, because only then does the reader see the end of the
        // pipe.
        reader_.join();
    }

    std::string output() {
        std::lock_guard lock(mu_);
        return lines_;
    }

    // Waits for a line matching `re`; returns its first group.
    std::optional<std::string> waitFor(const std::regex& re, std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            std::smatch m;
            // Searches all output since the start, so a line printed before the call is found too.
            // With several matches the earliest one wins.
            std::string text = output();
            if (std::regex_search(text, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    int port() {
        auto p = waitFor(std::regex(R"(in ascolto su http://127\.0\.0\.1:(\d+)/)"), 10s);
        // 0 means that no listening line came within 10 s.
        return p ? std::stoi(*p) : 0;
    }

    // Ends within `limit`: returns the exit code, or -1.
    int waitExit(std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        while (child_.running() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
        if (child_.running()) return -1;
        // Needed even though the child has ended: it collects the exit status that exit_code
        // returns.
        child_.wait();
        return child_.exit_code();
    }

private:
    bp::ipstream err_;
    bp::child child_;
    std::thread reader_;
    std::mutex mu_;
    std::string lines_;
};

std::string tokenOf(int port) {
    httplib::Client c("127.0.0.1", port);
    auto res = c.Get("/");
    std::smatch m;
    // The token is taken from the script in the served page, as a browser would get it. An empty
    // result stands for no answer or no 32-digit token.
    if (!res || !std::regex_search(res->body, m, std::regex(R"re(token:"([0-9a-f]{32})")re"))) return "";
    return m[1];
}

bool post(int port, const std::string& path) {
    httplib::Client c("127.0.0.1", port);
    // Loads the page first to get the token, so each post makes two requests.
    auto res = c.Post(path, {{"X-IC7-Token", tokenOf(port)}}, "", "text/plain");
    return res && res->body == "{\"ok\":true}\n";
}

TEST(Program, SecondStartHandsOverWithoutTouchingTheFirstLog) {
    TempDir dir;
    Program first(dir.path());
    int port = first.port();
    ASSERT_GT(port, 0) << first.output();
    auto log = dir.path() / "Korvane-Tarvik" / "log.txt";
    const std::string startLine = "in ascolto su http://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_NE(readFile(log).find(startLine), std::string::npos);
    EXPECT_TRUE(std::regex_search(readFile(log), std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Korvane-Tarvik 1\.8\.3 di )")));

    // Same data folder, so this copy would write to the same log if it got that far.
    Program second(dir.path());
    EXPECT_EQ(second.waitExit(5s), 0);
    EXPECT_NE(second.output().find("http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);
    // The second copy prints the address of the first but must not claim to listen itself.
    EXPECT_EQ(second.output().find("in ascolto"), std::string::npos) << second.output();
    EXPECT_NE(readFile(log).find(startLine), std::string::npos) << "the first copy's log was emptied";

    ASSERT_TRUE(post(port, "/api/quit"));
    EXPECT_EQ(first.waitExit(5s), 0);
    EXPECT_NE(readFile(log).find("Uscita: richiesta dalla finestra"), std::string::npos);
}

TEST(Program, EveryPortTakenByOthersFallsBackToASystemPort) {
    std::vector<int> held;
    // Holds 21 ports, 7300 to 7320, so that none of them is left for the program.
    for (int p = 7300; p <= 7320; ++p) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;  // a port left in TIME_WAIT by an earlier test is free
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(p));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            // GTEST_SKIP leaves the test at once, so the ports held so far are released before it.
            for (int h : held) ::close(h);
            GTEST_SKIP() << "port " << p << " is in use on this machine";
        }
        held.push_back(fd);
    }
    TempDir dir;
    Program program(dir.path());
    // port() gives up after 10 s, which may be too short here: 21 silent ports at up to 700 ms
    // each take 14.7 s.
    auto port = program.waitFor(std::regex(R"(in ascolto su http://127\.0\.0\.1:(\d+)/)"), 30s);
    // Released before the assertion, which returns from the test when it fails.
    for (int h : held) ::close(h);
    ASSERT_TRUE(port) << program.output();
    EXPECT_TRUE(std::stoi(*port) < 7300 || std::stoi(*port) > 7320) << *port;
    ASSERT_TRUE(post(std::stoi(*port), "/api/quit"));
    EXPECT_EQ(program.waitExit(5s), 0);
}

TEST(Program, QuitsBetween61And66SecondsAfterTheLastHeartbeat) {
    TempDir dir;
    Program program(dir.path());
    int port = program.port();
    ASSERT_GT(port, 0) << program.output();
    // Separates start and heartbeat: if the heartbeat were ignored, the program would quit about
    // 50 s after it and fail the 60 s check.
    std::this_thread::sleep_for(10s);
    ASSERT_TRUE(post(port, "/api/ping"));  // the heartbeat restarts the count
    auto lastPing = Clock::now();

    auto reason = program.waitFor(std::regex("Uscita: (.*)"), 80s);
    auto quitAfter = Clock::now() - lastPing;
    ASSERT_TRUE(reason) << program.output();
    EXPECT_EQ(*reason, "nessuna finestra aperta da 60 s");
    EXPECT_GE(quitAfter, 60s);  // whole seconds: > 60 may be reached 60.x s after
    // One second more than the 66 of the test's name, for the polling and the time the line takes
    // to arrive.
    EXPECT_LE(quitAfter, 67s);
    EXPECT_EQ(program.waitExit(3s), 0);
}

}  // namespace
}  // namespace kvn::test
