/*
 * Creates one process-wide logger on first use and can attach a file sink to it later.
 */
#include "host/log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace kvn {

namespace {

constexpr const char* kPattern = "%Y/%m/%d %H:%M:%S %v";

std::shared_ptr<spdlog::logger> makeLogger() {
    auto log = std::make_shared<spdlog::logger>("kvn", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    log->set_pattern(kPattern);
    log->set_level(spdlog::level::info);
    // Flushing at info level writes each logged line out at once, so it survives an abrupt end.
    log->flush_on(spdlog::level::info);
    return log;
}

}  // namespace

spdlog::logger& logger() {
    static std::shared_ptr<spdlog::logger> log = makeLogger();
    return *log;
}

void logToFile(const std::filesystem::path& file) {
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), true);
        // The logger's earlier set_pattern reached only the sinks it had then, so this one needs
        // its own call.
        sink->set_pattern(kPattern);
        logger().sinks().push_back(std::move(sink));
    } catch (const spdlog::spdlog_ex& e) {
        logger().warn("Log su file non disponibile: {}", e.what());
    }
}

}  // namespace kvn
