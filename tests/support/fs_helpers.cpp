/*
 * Implements the file and environment helpers the tests share. TempDir and ScopedEnv undo their
 * effect in the destructor, so a test leaves no folder or variable behind even when it returns
 * early.
 */
#include "support/fs_helpers.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvn::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvn-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& p) {
    // A missing file reads as empty text, not as an error.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::filesystem::path& p, const std::string& text, bool executable) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    if (executable)
        std::filesystem::permissions(p, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    // Tells an unset variable from one set to empty text, so the destructor knows whether to
    // restore or unset.
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace kvn::test
