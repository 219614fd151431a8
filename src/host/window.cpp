/*
 * Shows the page in a browser window and remembers, through two small files, whether the last
 * start succeeded. open() asks safeMode() first, then writes the start marker, then starts the
 * browser; launchOK() deletes the marker once the page answers. A marker still present at the next
 * first start makes safeMode() write the safe-mode file, which keeps later starts in safe mode
 * until it is removed. A detached thread waits for the browser process and may close the signal
 * that open() returned.
 */
#include "host/window.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "host/log.hpp"
#include "platform/platform.hpp"

namespace kvn {

namespace fs = std::filesystem;

namespace {

constexpr auto kMinWindowLife = std::chrono::seconds(5);

bool isSafeArg(std::string arg) {
    std::transform(arg.begin(), arg.end(), arg.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return arg == "--sicura" || arg == "/sicura";
}

// On failure file_size returns the largest possible value, which is above 0, so the closing test
// of ec is what rejects it.
bool nonEmptyFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 0 && !ec;
}

// Local time in RFC 3339 form with seconds and zone offset.
std::string rfc3339Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = buf;  // ...+0100: RFC 3339 wants +01:00, or Z for UTC
    // The last five characters are the zone: "+0530" is cut off and put back as "+05:30".
    std::string zone = s.substr(s.size() - 5);
    s.resize(s.size() - 5);
    return zone == "+0000" ? s + "Z" : s + zone.substr(0, 3) + ":" + zone.substr(3);
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

Window::Window(fs::path dataDir, std::vector<std::string> args)
    : dataDir_(std::move(dataDir)), args_(std::move(args)) {}

fs::path Window::findBrowser(bool preferChrome) {
    // An explicit choice is returned without checking that it exists.
    if (auto chosen = platform::getEnv("KVN_BROWSER"); !chosen.empty()) return chosen;
    for (auto& candidate : platform::browserCandidates(preferChrome)) {
        std::error_code ec;
        if (fs::exists(candidate, ec) && !fs::is_directory(candidate, ec)) return candidate;
    }
    return {};
}

// Has to run before this start writes its own marker, or that marker would be taken for a failed
// earlier start.
bool Window::safeMode() const {
    if (std::any_of(args_.begin(), args_.end(), isSafeArg)) return true;
    if (nonEmptyFile(dataDir_ / kSafeModeFile)) return true;
    std::error_code ec;
    if (!fs::exists(dataDir_ / kStartMarkerFile, ec)) return false;
    writeFile(dataDir_ / kSafeModeFile, kSafeModeText);
    return true;
}

std::shared_ptr<Signal> Window::open(const std::string& address, bool firstStart) {
    // Early returns hand back this signal still open, so the caller can attach to it without a
    // null check.
    auto closed = std::make_shared<Signal>();
    if (platform::getEnv("KVN_BROWSER") == "none") {
        logger().info("Nessuna finestra aperta: la pagina è su {}", address);
        return closed;
    }
    const bool safe = firstStart && safeMode();
    const fs::path browser = findBrowser(safe);
    if (browser.empty()) {
        openExternal(address);
        return closed;
    }

    std::vector<std::string> args;
    if (safe) {
        logger().info("Modalità sicura: apertura con il profilo normale di {}",
                      browser.filename().string());
        args = {"--app=" + address, "--new-window"};
    } else {
        args = {"--app=" + address,
                "--user-data-dir=" + (dataDir_ / kProfileDir).string(),
                "--window-size=1440,960",
                "--no-first-run",
                "--no-default-browser-check",
                "--disable-features=Translate,msEdgeSidebarV2,msHubApps",
                "--autoplay-policy=no-user-gesture-required"};
    }
    // Written before the launch, so a browser that fails to start also leaves the marker behind.
    if (firstStart) writeFile(dataDir_ / kStartMarkerFile, rfc3339Now());

    auto started = std::chrono::steady_clock::now();
    auto child = platform::startProcess(browser, args);
    if (!child) {
        logger().info("Impossibile avviare {}: {}", browser.string(), child.error().msg);
        return closed;
    }
    if (firstStart && !safe) {
        // A browser that hands the page to an already running copy of itself
        // exits at once; only a window that lived a while was really closed.
        std::thread([proc = std::move(*child), closed, started]() mutable {
            proc->wait();
            if (std::chrono::steady_clock::now() - started > kMinWindowLife) closed->close();
        }).detach();
    } else {
        // The process is still waited for, but its end leaves the signal open.
        std::thread([proc = std::move(*child)]() mutable { proc->wait(); }).detach();
    }
    return closed;
}

void Window::launchOK() {
    // Later calls do nothing, and a marker that is already gone is ignored through ec.
    std::call_once(launchOnce_, [&] {
        std::error_code ec;
        fs::remove(dataDir_ / kStartMarkerFile, ec);
    });
}

void Window::openExternal(const std::string& address) {
    if (platform::getEnv("KVN_BROWSER") == "none") {
        logger().info("Apertura nel browser predefinito non richiesta: {}", address);
        return;
    }
    platform::openExternal(address);
}

}  // namespace kvn
