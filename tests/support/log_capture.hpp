// Collects what the program logs while the object lives.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "host/log.hpp"

namespace kvn::test {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        // Message text alone, without time or level, so tests can search for exact wording.
        sink_->set_pattern("%v");
        logger().sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = logger().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    std::string text() {
        logger().flush();
        return out_.str();
    }

private:
    // Declared before the sink, which writes into it by reference: it is built first and destroyed
    // last.
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace kvn::test
