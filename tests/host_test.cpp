/*
 * Checks that Host::quit takes effect once when several threads call it together, and how the data
 * folder is chosen from environment variables.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/data_dir.hpp"
#include "host/host.hpp"
#include "support/fs_helpers.hpp"
#include "support/log_capture.hpp"

namespace kvn::test {
namespace {

TEST(Quit, ConcurrentCallsQuitOnce) {
    TempDir dir;
    LogCapture log;
    Host host(dir.path(), "t");
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { host.quit("richiesta dalla finestra"); });
    for (auto& t : callers) t.join();
    EXPECT_TRUE(host.quitCh.isClosed());
    // Read after the joins, so a second log line from a late caller would be caught.
    auto text = log.text();
    EXPECT_EQ(text, "Uscita: richiesta dalla finestra\n");
}

TEST(AppDataDir, PrefersLocalAppDataThenTheUserConfigFolder) {
    {
        ScopedEnv local("LOCALAPPDATA", "/tmp/kvn-local");
        EXPECT_EQ(appDataDir(), "/tmp/kvn-local/Korvane-Tarvik");
    }
    // Empty values count as unset: the choice falls through to .config under HOME.
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv xdg("XDG_CONFIG_HOME", "");
    ScopedEnv home("HOME", "/home/op");
    EXPECT_EQ(appDataDir(), "/home/op/.config/Korvane-Tarvik");
}

}  // namespace
}  // namespace kvn::test
