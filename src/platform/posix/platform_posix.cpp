/*
 * Implements the platform services with Linux calls and Boost.Process. startProcess and runCapture
 * test the executable before forking, and closeInherited strips the child's extra descriptors just
 * before exec. A PosixChild owns the process handle and the pump threads that feed the caller's
 * callback, while runCapture reads the output on the calling thread. onTerminate depends on new
 * threads inheriting the signal mask, so it has to run before they start.
 */
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <boost/process.hpp>
#include <boost/process/extend.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "platform/platform.hpp"

namespace kvn::platform {

namespace bp = boost::process;

std::string getEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::filesystem::path userConfigDir() {
    // An empty variable counts as unset. The temporary folder is the last resort when HOME is
    // missing too.
    if (auto xdg = getEnv("XDG_CONFIG_HOME"); !xdg.empty()) return xdg;
    if (auto home = getEnv("HOME"); !home.empty()) return std::filesystem::path(home) / ".config";
    return std::filesystem::temp_directory_path();
}

Result<void> secureRandom(std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // getrandom may deliver fewer bytes than requested, so the loop continues from where it
        // stopped; EINTR means a signal came before any byte was copied.
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("sorgente casuale non disponibile: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::vector<std::filesystem::path> browserCandidates(bool preferChrome) {
    static const char* const edge[] = {"microsoft-edge", "microsoft-edge-stable"};
    static const char* const chrome[] = {"chromium", "google-chrome", "google-chrome-stable"};
    std::vector<std::string> dirs;
    std::stringstream path(getEnv("PATH"));
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty()) dirs.push_back(dir);

    std::vector<std::filesystem::path> out;
    auto add = [&](auto& names) {
        // Names are the outer loop, so a better-ranked browser late in PATH still precedes a
        // lesser one in the first folder. Nothing checks that the files exist: two folders give
        // ten candidates.
        for (const char* name : names)
            for (auto& dir : dirs) out.push_back(std::filesystem::path(dir) / name);
    };
    if (preferChrome) {
        add(chrome);
        add(edge);
    } else {
        add(edge);
        add(chrome);
    }
    return out;
}

namespace {

class PosixChild final : public ChildProcess {
public:
    PosixChild(bp::child child, std::vector<std::thread> readers)
        : child_(std::move(child)), readers_(std::move(readers)) {}
    ~PosixChild() override {
        // A joinable std::thread must not be destroyed. The readers own their pipe and callback,
        // so they need nothing from this object after detaching.
        for (auto& r : readers_)
            if (r.joinable()) r.detach();  // they end with the child's pipes
    }
    void wait() override {
        std::error_code ec;
        child_.wait(ec);
        // Joining after the exit means the callback has received all output when wait returns. A
        // grandchild that keeps the pipe open prolongs this.
        for (auto& r : readers_)
            if (r.joinable()) r.join();
    }
    void kill() override { ::kill(child_.id(), SIGKILL); }

private:
    bp::child child_;
    std::vector<std::thread> readers_;
};

// Copies a pipe to `sink` until the writer side closes.
std::thread pump(std::shared_ptr<bp::pipe> pipe, std::function<void(std::string_view)> sink) {
    // The captured shared pointer keeps the pipe alive for as long as the thread reads.
    return std::thread([pipe = std::move(pipe), sink = std::move(sink)] {
        char buf[4096];
        for (;;) {
            int n = pipe->read(buf, sizeof buf);
            if (n <= 0) return;
            // Chunks end wherever the read ended, so a line or a multi-byte character may be split
            // between two calls.
            sink(std::string_view(buf, static_cast<std::size_t>(n)));
        }
    });
}

// Closes every descriptor above standard error in the child, after its
// standard streams are in place (it must come last among the initializers):
// the listening socket and an open serial port must not leak into it. This
// also closes the pipe that would report a failed exec, so the usual
// failures are found before forking (checkExecutable).
struct CloseInherited : bp::extend::handler {
    template <typename Executor>
    void on_exec_setup(Executor&) const {
#ifdef SYS_close_range
        // One call closes everything from 3 upwards. It fails on kernels without it, and then the
        // loop below does the work.
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
        // The cap keeps the loop short where the descriptor limit is huge.
        long max = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
        for (int fd = 3; fd < max; ++fd) ::close(fd);
    }
};
const CloseInherited closeInherited;

Result<void> checkExecutable(const std::filesystem::path& exe) {
    if (::access(exe.c_str(), X_OK) != 0) return fail(std::strerror(errno));
    // Directories also pass the X_OK test, where it means permission to enter, so they are refused
    // separately.
    if (std::filesystem::is_directory(exe)) return fail(std::strerror(EISDIR));
    return {};
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const std::filesystem::path& exe,
                                                   const std::vector<std::string>& args, ProcessOptions options) {
    if (auto ok = checkExecutable(exe); !ok) return std::unexpected(ok.error());
    // start_dir is passed in every case, so an empty workDir is replaced by our current folder.
    const std::string dir = options.workDir.empty() ? std::filesystem::current_path().string() : options.workDir.string();
    std::error_code ec;
    if (!options.onOutput) {
        bp::child child(exe.string(), bp::args(args), bp::start_dir(dir), bp::std_in.close(),
                        bp::std_out > bp::null, bp::std_err > bp::null, closeInherited, ec);
        if (ec) return fail(ec.message());
        return std::make_unique<PosixChild>(std::move(child), std::vector<std::thread>{});
    }
    auto out = std::make_shared<bp::pipe>();
    auto err = std::make_shared<bp::pipe>();
    bp::child child(exe.string(), bp::args(args), bp::start_dir(dir), bp::std_in.close(), bp::std_out > *out,
                    bp::std_err > *err, closeInherited, ec);
    if (ec) return fail(ec.message());
    // Our copies of the write ends: the readers see the end of output only
    // once the child's copies are the last ones.
    for (auto& p : {out, err}) {
        ::close(p->native_sink());
        // Marks the end as gone, so the pipe's destructor does not close the same number again
        // after it may have been reused.
        p->assign_sink(-1);
    }
    std::vector<std::thread> readers;
    // Each thread gets its own copy of the callback, and the two may call it at the same time;
    // whatever it shares must be protected by the caller.
    readers.push_back(pump(out, options.onOutput));
    readers.push_back(pump(err, options.onOutput));
    return std::make_unique<PosixChild>(std::move(child), std::move(readers));
}

Result<std::string> runCapture(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    if (auto ok = checkExecutable(exe); !ok) return std::unexpected(ok.error());
    bp::ipstream out;
    std::error_code ec;
    bp::child child(exe.string(), bp::args(args), bp::std_in.close(), bp::std_out > out, bp::std_err > bp::null,
                    closeInherited, ec);
    if (ec) return fail(ec.message());
    // Read to the end before waiting: a child that fills the pipe would otherwise block on its
    // output while we block on its exit.
    std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    child.wait(ec);
    // A non-zero exit code turns the result into an error, and the captured text is dropped.
    if (!ec && child.exit_code() != 0) return fail("uscita con codice " + std::to_string(child.exit_code()));
    return text;
}

std::filesystem::path findOnPath(const std::string& name) {
    auto found = bp::search_path(name);
    return found.empty() ? std::filesystem::path() : std::filesystem::path(found.string());
}

std::filesystem::path executableDir() {
    std::error_code ec;
    // The kernel's link names the real binary even when the program was started through a symbolic
    // link or PATH.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

void setExclusiveListen(std::intptr_t socket) {
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void openExternal(const std::string& address) {
    std::error_code ec;
    auto opener = bp::search_path("xdg-open");
    // Without xdg-open the request is silently dropped.
    if (opener.empty()) return;
    bp::child child(opener, address, bp::std_in.close(), bp::std_out > bp::null,
                    bp::std_err > bp::null, closeInherited, ec);
    if (ec) return;
    // Reap the opener so it leaves no zombie behind.
    std::thread([c = std::move(child)]() mutable {
        std::error_code ignored;
        c.wait(ignored);
    }).detach();
}

void onTerminate(std::function<void()> fn) {
    // Blocked here, the signals are inherited blocked by every later thread
    // and arrive only through sigwait below.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, fn = std::move(fn)] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        // Runs on an ordinary thread, not in a signal handler, so fn may lock and allocate. A
        // signal that arrives meanwhile stays pending until fn returns.
        fn();
        // A second request while shutting down ends the process at once.
        while (sigwait(&set, &sig) != 0) {
        }
        // Skips destructors and exit handlers, which might hang. The status follows the shell
        // convention: SIGINT, number 2, gives 130.
        std::_Exit(128 + sig);
    }).detach();
}

}  // namespace kvn::platform
