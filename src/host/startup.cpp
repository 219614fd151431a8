#include "host/startup.hpp"

#include <thread>

#include "host/data_dir.hpp"
#include "host/host.hpp"
#include "host/listen.hpp"
#include "host/log.hpp"
#include "host/routes.hpp"
#include "host/token.hpp"
#include "host/version.hpp"
#include "platform/platform.hpp"

namespace kvn {

namespace {

constexpr auto kTick = std::chrono::seconds(5);
constexpr std::int64_t kPingTimeoutSeconds = 60;

std::string pageAddress(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

int runProgram(const std::vector<std::string>& args) {
    const auto dataDir = appDataDir();
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);  // later writes report their own failures

    auto token = randomHex(16);
    if (!token) {
        logger().error("Avvio impossibile: {}", token.error().msg);
        return 1;
    }
    Host host(dataDir, *token, args);
    platform::onTerminate([&host] { host.quit("interruzione richiesta dal sistema"); });

    httplib::Server server;
    // Event streams hold a worker each for as long as a page is open.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_read_timeout(std::chrono::seconds(10));
    // Stopping waits for idle kept-alive connections; keep that wait short.
    server.set_keep_alive_timeout(1);
    server.set_payload_max_length(64u << 20);

    auto claim = claimPort(server);
    if (!claim) {
        logger().error("Avvio impossibile: {}", claim.error().msg);
        return 1;
    }
    if (claim->otherPort != 0) {
        // Hand over to the running copy; its log stays untouched.
        host.window.open(pageAddress(claim->otherPort), false);
        return 0;
    }

    logToFile(dataDir / "log.txt");
    host.srvPort = claim->ownPort;
    installRoutes(server, host);
    std::thread serving([&server] { server.listen_after_bind(); });

    const std::string address = pageAddress(host.srvPort);
    logger().info("{} {} di {} in ascolto su {} (dati in {})", kAppName, kVersion, kAuthor, address,
                  dataDir.string());

    auto windowClosed = host.window.open(address, true);
    windowClosed->onClose([&host] { host.quit("finestra chiusa"); });

    host.lastPing = unixNow();
    while (!host.quitCh.waitFor(kTick)) {
        if (unixNow() - host.lastPing > kPingTimeoutSeconds) host.quit("nessuna finestra aperta da 60 s");
    }

    windowClosed->close();  // a watcher that fires later must find nothing to call
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server.stop();
    serving.join();
    return 0;
}

}  // namespace kvn
