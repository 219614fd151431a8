// The radio simulator as a child process on a pseudo-terminal of its own.
#pragma once

#include <algorithm>
#include <boost/process.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fs_helpers.hpp"

namespace kvn::test {

class Rigsim {
public:
    explicit Rigsim(std::vector<std::string> options = {}) {
        link_ = (dir_.path() / "radio").string();
        options.insert(options.begin(), {"--link", link_});
        child_ = boost::process::child(KVN_RIGSIM, boost::process::args(options), boost::process::std_out > out_,
                                       boost::process::std_err > boost::process::null);
        std::string line;
        while (std::getline(out_, line) && line.rfind("rigsim:", 0) != 0) {
        }
        announcement_ = line.size() > 8 ? line.substr(8) : "";  // PATH=Friendly name
        if (std::find(options.begin(), options.end(), "--lan") != options.end() && std::getline(out_, line)) {
            auto colon = line.rfind(':');  // "rigsim: lan 127.0.0.1:PORT"
            if (colon != std::string::npos) lanPort_ = std::atoi(line.c_str() + colon + 1);
        }
    }
    ~Rigsim() {
        if (child_.running()) ::kill(child_.id(), SIGTERM);
        child_.wait();
    }
    const std::string& link() const { return link_; }
    // "PATH=Friendly name", ready for KVN_EXTRA_PORTS.
    const std::string& extraPort() const { return announcement_; }
    void signal(int sig) { ::kill(child_.id(), sig); }
    // The control port of the network radio (with --lan), else 0.
    int lanPort() const { return lanPort_; }

private:
    TempDir dir_;
    std::string link_, announcement_;
    int lanPort_ = 0;
    boost::process::ipstream out_;
    boost::process::child child_;
};

}  // namespace kvn::test
