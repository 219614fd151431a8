/*
 * Tests how child processes are started and how the Hamlib model list is loaded. The child tests
 * run small shell commands through runCapture and startProcess and check which descriptors and
 * output get through; the last one needs rigctl installed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "cat/rigctld.hpp"
#include "platform/platform.hpp"

namespace kvn::test {
namespace {

// A child gets its standard streams and nothing else of ours: no listening
// socket, no serial port.
TEST(ChildProcess, InheritsOnlyTheStandardStreams) {
    int leak = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    // Below 3 it would be a standard stream and the test would prove nothing.
    ASSERT_GE(leak, 3);
    // $$ is the process number of the shell, so the listing shows the shell's descriptors and not
    // those of ls itself.
    auto out = platform::runCapture("/bin/sh", {"-c", "ls /proc/$$/fd | tr '\\n' ' '"});
    ::close(leak);
    ASSERT_TRUE(out) << out.error().msg;
    EXPECT_EQ(*out, "1 2 ") << "standard input is closed, output and error are ours";
}

TEST(ChildProcess, OutputReachesTheCollector) {
    std::mutex mu;
    std::string collected;
    auto child = platform::startProcess("/bin/sh", {"-c", "echo out; echo err >&2"},
                                        {{}, [&](std::string_view t) {
                                             // Both streams arrive through this one callback, in
                                             // pieces of any size, so they are appended and
                                             // searched afterwards.
                                             std::lock_guard lock(mu);
                                             collected += t;
                                         }});
    ASSERT_TRUE(child);
    (*child)->wait();
    // Read without the lock, which relies on wait having returned after the last callback. The two
    // lines are looked for separately because their order isn't fixed.
    EXPECT_NE(collected.find("out\n"), std::string::npos);
    EXPECT_NE(collected.find("err\n"), std::string::npos);
}

TEST(HamlibModels, ListedFromRigctl) {
    if (platform::findOnPath("rigctl").empty()) GTEST_SKIP() << "rigctl is not installed";
    const auto& m = loadHamlibModels();
    EXPECT_TRUE(m.error.empty()) << m.error;
    EXPECT_GT(m.models.size(), 100u);
    EXPECT_TRUE(m.version.starts_with("Hamlib ")) << m.version;
    EXPECT_TRUE(std::any_of(m.models.begin(), m.models.end(), [](auto& r) { return r.id == 3073; }));
}

}  // namespace
}  // namespace kvn::test
