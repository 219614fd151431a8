// The radio simulator as a child process on a pseudo-terminal of its own.
#pragma once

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
    }
    ~Rigsim() {
        if (child_.running()) ::kill(child_.id(), SIGTERM);
        child_.wait();
    }
    const std::string& link() const { return link_; }
    // "PATH=Friendly name", ready for KVN_EXTRA_PORTS.
    const std::string& extraPort() const { return announcement_; }
    void signal(int sig) { ::kill(child_.id(), sig); }

private:
    TempDir dir_;
    std::string link_, announcement_;
    boost::process::ipstream out_;
    boost::process::child child_;
};

}  // namespace kvn::test
