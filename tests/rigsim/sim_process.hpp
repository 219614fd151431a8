// The real rigsim executable, started on a link in a fresh temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace rigsim::test {

class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> extra = {});
    ~SimProcess();

    const std::string& link() const { return link_; }
    const std::string& announcement() const { return announcement_; }
    ChildProcess& process() { return *child_; }

private:
    std::filesystem::path dir_;
    std::string link_;
    std::string announcement_;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace rigsim::test
