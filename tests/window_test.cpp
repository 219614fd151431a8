/*
 * Tests how the program picks, starts and watches a browser window, and when it falls back to safe
 * mode. A shell script plays the browser and writes its arguments to a file, which the tests wait
 * for and compare. The script is steered through environment variables, which must be set when
 * open() is called. State between runs lives in two files in the data folder, the start marker and
 * the safe-mode file, so each test works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "host/window.hpp"
#include "support/fs_helpers.hpp"
#include "support/log_capture.hpp"

namespace kvn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in browser: writes its arguments, one per line, to $FAKE_ARGS and
// stays up $FAKE_SLEEP seconds.
std::string fakeBrowser(const fs::path& dir) {
    auto path = dir / "fake-browser";
    writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$FAKE_ARGS\"\nsleep \"${FAKE_SLEEP:-0}\"\n", true);
    return path.string();
}

bool waitForFile(const fs::path& p, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Waits for content rather than existence, because the shell creates the file empty before
    // printf fills it.
    while (readFile(p).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Safe mode follows from the argument, in any of the letter cases tried here, from a safe-mode
// file with text in it, or from a start marker left by an earlier run. An argument that merely
// begins alike does not count.
TEST(SafeMode, Decision) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        const char* safeFile;  // nullptr: absent
        bool marker;
        bool safe;
        bool safeFileCreated;
    } cases[] = {
        {"plain start", {}, nullptr, false, false, false},
        {"/SICURA in capitals", {"/SICURA"}, nullptr, false, true, false},
        {"--Sicura", {"--Sicura"}, nullptr, false, true, false},
        {"similar argument", {"/sicurissima"}, nullptr, false, false, false},
        {"empty safe-mode file ignored", {}, "", false, false, false},
        {"safe-mode file with text", {}, "x", false, true, false},
        {"leftover start marker", {}, nullptr, true, true, true},
    };
    for (auto& c : cases) {
        TempDir dir;
        // The files are laid down before the Window is built, as an earlier run would have left
        // them.
        if (c.safeFile) writeFile(dir.path() / kSafeModeFile, c.safeFile);
        if (c.marker) writeFile(dir.path() / kStartMarkerFile, "2026-12-15T08:00:00+01:00");
        Window w(dir.path(), c.args);
        EXPECT_EQ(w.safeMode(), c.safe) << c.what;
        // A leftover marker also makes the Window write the safe-mode file, which keeps later
        // starts safe.
        if (c.safeFileCreated) {
            auto text = readFile(dir.path() / kSafeModeFile);
            EXPECT_EQ(text.size(), 119u) << c.what;
            EXPECT_EQ(text, kSafeModeText);
        }
    }
}

// The first Window finds a marker, goes into safe mode and clears the marker in launchOK(). The
// second finds no marker, yet must still be safe because of the file the first one wrote.
TEST(SafeMode, PersistsAfterASuccessfulRun) {
    TempDir dir;
    writeFile(dir.path() / kStartMarkerFile, "x");
    Window first(dir.path(), {});
    ASSERT_TRUE(first.safeMode());
    first.launchOK();
    EXPECT_FALSE(fs::exists(dir.path() / kStartMarkerFile));
    EXPECT_TRUE(Window(dir.path(), {}).safeMode());
}

TEST(FindBrowser, SearchOrderOnPath) {
    TempDir a, b;
    ScopedEnv noOverride("KVN_BROWSER", "");
    writeFile(a.path() / "microsoft-edge", "", true);
    writeFile(b.path() / "chromium", "", true);
    fs::create_directory(a.path() / "google-chrome");  // a folder is never a browser
    ScopedEnv path("PATH", a.path().string() + ":" + b.path().string());
    EXPECT_EQ(Window::findBrowser(false), a.path() / "microsoft-edge");
    // The browser in the later folder wins here, so the flag changes the order of preference and
    // the order of PATH does not decide alone.
    EXPECT_EQ(Window::findBrowser(true), b.path() / "chromium");

    // Destroyed before the other PATH override, so the two restore the old values in reverse order
    // and the real PATH comes back last.
    ScopedEnv empty("PATH", "");
    EXPECT_EQ(Window::findBrowser(false), fs::path());
}

TEST(OpenWindow, NormalStartUsesTheDedicatedProfile) {
    TempDir dir;
    ScopedEnv browser("KVN_BROWSER", fakeBrowser(dir.path()));
    ScopedEnv argsFile("FAKE_ARGS", (dir.path() / "args").string());
    Window w(dir.path(), {});
    w.open("http://127.0.0.1:7300/", true);
    ASSERT_TRUE(waitForFile(dir.path() / "args", 5s));
    // Compares the whole text, so the order of the arguments counts as well as their presence.
    EXPECT_EQ(readFile(dir.path() / "args"),
              "--app=http://127.0.0.1:7300/\n"
              "--user-data-dir=" + (dir.path() / "finestra").string() + "\n"
              "--window-size=1440,960\n--no-first-run\n--no-default-browser-check\n"
              "--disable-features=Translate,msEdgeSidebarV2,msHubApps\n"
              "--autoplay-policy=no-user-gesture-required\n");
    // open() with true leaves a marker holding a local or UTC time with its offset, such as
    // 2026-12-15T08:00:00+01:00.
    auto marker = readFile(dir.path() / kStartMarkerFile);
    EXPECT_TRUE(std::regex_match(marker, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))"))) << marker;

    w.launchOK();
    EXPECT_FALSE(fs::exists(dir.path() / kStartMarkerFile));
    // Puts the marker back by hand, so that a second launchOK() that still removed it would show.
    writeFile(dir.path() / kStartMarkerFile, "again");
    w.launchOK();  // once per run
    EXPECT_TRUE(fs::exists(dir.path() / kStartMarkerFile));
}

TEST(OpenWindow, SafeModeUsesTheNormalProfile) {
    TempDir dir;
    // Must exist before open(), since it collects only what is logged during its life.
    LogCapture log;
    ScopedEnv browser("KVN_BROWSER", fakeBrowser(dir.path()));
    ScopedEnv argsFile("FAKE_ARGS", (dir.path() / "args").string());
    Window w(dir.path(), {"/SICURA"});
    w.open("http://127.0.0.1:7301/", true);
    ASSERT_TRUE(waitForFile(dir.path() / "args", 5s));
    // Safe mode passes no --user-data-dir, so the browser uses its normal profile.
    EXPECT_EQ(readFile(dir.path() / "args"), "--app=http://127.0.0.1:7301/\n--new-window\n");
    EXPECT_NE(log.text().find("Modalità sicura: apertura con il profilo normale di fake-browser"), std::string::npos);
}

TEST(OpenWindow, HandOverWritesNoMarkerAndIgnoresSafeMode) {
    TempDir dir;
    ScopedEnv browser("KVN_BROWSER", fakeBrowser(dir.path()));
    ScopedEnv argsFile("FAKE_ARGS", (dir.path() / "args").string());
    // This file would put a normal start into safe mode; with false, open() must still pass the
    // dedicated profile.
    writeFile(dir.path() / kSafeModeFile, "x");
    Window w(dir.path(), {});
    auto closed = w.open("http://127.0.0.1:7300/", false);
    ASSERT_TRUE(waitForFile(dir.path() / "args", 5s));
    // rfind() from position 0 is a prefix test: the later arguments are not compared here.
    EXPECT_EQ(readFile(dir.path() / "args").rfind("--app=http://127.0.0.1:7300/\n--user-data-dir=", 0), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / kStartMarkerFile));
}

TEST(OpenWindow, UnstartableBrowserIsLogged) {
    TempDir dir;
    LogCapture log;
    ScopedEnv browser("KVN_BROWSER", (dir.path() / "missing-browser").string());
    Window w(dir.path(), {});
    auto closed = w.open("http://127.0.0.1:7300/", true);
    // The text after the colon is the cause of the failure and is left out of the comparison.
    EXPECT_NE(log.text().find("Impossibile avviare " + (dir.path() / "missing-browser").string() + ": "),
              std::string::npos);
    // A browser that never started must not look like a window the user closed, so the signal
    // stays open for the whole 200 ms.
    EXPECT_FALSE(closed->waitFor(200ms));
}

TEST(OpenWindow, NoneOpensNothingAndLogsTheAddress) {
    TempDir dir;
    LogCapture log;
    ScopedEnv browser("KVN_BROWSER", "none");
    Window w(dir.path(), {});
    w.open("http://127.0.0.1:7302/", true);
    EXPECT_NE(log.text().find("http://127.0.0.1:7302/"), std::string::npos);
    // No browser was started, so there must be no marker, or the next start would take it for a
    // failed one.
    EXPECT_FALSE(fs::exists(dir.path() / kStartMarkerFile));
}

// A browser that hands the page to a copy already running exits at once;
// only a window that lived more than 5 s counts as closed by the user.
TEST(OpenWindow, OnlyAWindowThatLivedMoreThanFiveSecondsEndsTheProgram) {
    // Both browsers run side by side, which keeps the test near 10 s instead of 12 s.
    TempDir quick, lasting;
    ScopedEnv browser("KVN_BROWSER", fakeBrowser(quick.path()));
    Window quickWindow(quick.path(), {}), lastingWindow(lasting.path(), {});
    std::shared_ptr<Signal> quickClosed, lastingClosed;
    {
        // The variables are dropped as soon as open() returns, so the two scripts get different
        // values from the same process.
        ScopedEnv argsFile("FAKE_ARGS", (quick.path() / "args").string());
        ScopedEnv sleep("FAKE_SLEEP", "2");
        quickClosed = quickWindow.open("http://127.0.0.1:7300/", true);
    }
    {
        ScopedEnv argsFile("FAKE_ARGS", (lasting.path() / "args").string());
        ScopedEnv sleep("FAKE_SLEEP", "10");
        lastingClosed = lastingWindow.open("http://127.0.0.1:7300/", true);
    }
    // The lasting browser ends after about 10 s. By then the quick one has been gone for about 8
    // s, long enough for a wrong close of its signal to show in the next check.
    EXPECT_TRUE(lastingClosed->waitFor(15s));
    EXPECT_FALSE(quickClosed->isClosed());
}

}  // namespace
}  // namespace kvn::test
