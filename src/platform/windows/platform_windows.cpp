/*
 * Starts child processes, looks up environment values and paths, fills buffers with random bytes
 * and hooks console termination through the Win32 API. startProcess and runCapture both go through
 * launch, which returns a process handle and, when capturing, the read end of a pipe; the caller
 * then owns both. startProcess passes them on to a pump thread and a WindowsChild, while
 * runCapture reads and closes them itself. Text crosses into UTF-16 and back through widen and
 * narrow.
 */
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows/wide_text.hpp"

namespace kvn::platform {

namespace {

std::string lastErrorText() {
    // Read before anything else, because later API calls may replace the code.
    DWORD code = GetLastError();
    wchar_t* buf = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // A code without system text gives, for example, "errore 1234".
    std::string text = buf ? narrow(buf) : "errore " + std::to_string(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quoteArg(const std::wstring& arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known: they are special only in front
    // of a quote.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            // Doubles the run and adds one more to escape the quote: x\"y is written as "x\\\"y".
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(c);
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            out.push_back(c);
            backslashes = 0;
        }
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(HANDLE process, std::vector<std::thread> readers) : process_(process), readers_(std::move(readers)) {}
    ~WindowsChild() override {
        // Detached readers use nothing of this object: each holds its own sink and closes its own
        // pipe handle. The child is not terminated here.
        for (auto& r : readers_)
            if (r.joinable()) r.detach();
        CloseHandle(process_);
    }
    void wait() override {
        // Joining the readers after the exit means that all output has reached the sink when
        // wait() returns. They end once every write handle of the pipe is closed.
        WaitForSingleObject(process_, INFINITE);
        for (auto& r : readers_)
            if (r.joinable()) r.join();
    }
    void kill() override { TerminateProcess(process_, 1); }

private:
    HANDLE process_;
    std::vector<std::thread> readers_;
};

// The thread takes over the pipe and closes it at the end. The sink runs on that thread, and its
// string_view points into buf, so it is valid only during the call.
std::thread pump(HANDLE pipe, std::function<void(std::string_view)> sink) {
    return std::thread([pipe, sink = std::move(sink)] {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) sink(std::string_view(buf, n));
        CloseHandle(pipe);
    });
}

struct Launched {
    HANDLE process;
    HANDLE outRead;  // null without capture
};

// Starts hidden (no console window). With `capture`, standard output and
// standard error share one pipe; only its write end is inherited.
Result<Launched> launch(const std::filesystem::path& exe, const std::vector<std::string>& args,
                        const std::filesystem::path& workDir, bool capture) {
    std::wstring cmd = quoteArg(exe.wstring());
    for (auto& a : args) cmd += L" " + quoteArg(widen(a));
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    HANDLE outRead = nullptr, outWrite = nullptr;
    LPPROC_THREAD_ATTRIBUTE_LIST attrs = nullptr;
    std::vector<char> attrBuf;
    if (capture) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&outRead, &outWrite, &sa, 0)) return fail(lastErrorText());
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdOutput = outWrite;
        si.StartupInfo.hStdError = outWrite;
        si.StartupInfo.hStdInput = nullptr;
        SIZE_T size = 0;
        // Without a list this call only reports the size needed.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attrBuf.resize(size);
        attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
        InitializeProcThreadAttributeList(attrs, 1, 0, &size);
        // The attribute stores the address of outWrite, so outWrite and attrBuf must stay in place
        // until the list is deleted. It limits inheritance to this handle, even when other handles
        // of the process are inheritable.
        UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &outWrite, sizeof outWrite, nullptr,
                                  nullptr);
        si.lpAttributeList = attrs;
    }
    PROCESS_INFORMATION pi{};
    std::wstring dir = workDir.wstring();
    // CreateProcessW may modify the command line, hence the writable buffer. With an empty workDir
    // the child starts in this process's current directory.
    BOOL ok = CreateProcessW(exe.wstring().c_str(), cmd.data(), nullptr, nullptr, capture,
                             CREATE_NO_WINDOW | (capture ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                             dir.empty() ? nullptr : dir.c_str(), &si.StartupInfo, &pi);
    // Fetched before the cleanup below, which may change the last error.
    std::string error = ok ? "" : lastErrorText();
    if (attrs) DeleteProcThreadAttributeList(attrs);
    // The parent's copy of the write end has to go, or reading would never reach the end of the
    // pipe after the child exits.
    if (outWrite) CloseHandle(outWrite);
    if (!ok) {
        if (outRead) CloseHandle(outRead);
        return fail(error);
    }
    CloseHandle(pi.hThread);
    return Launched{pi.hProcess, outRead};
}

}  // namespace

std::string getEnv(const char* name) {
    std::wstring wname = widen(name);
    // This call counts the terminator and the second does not: a value of 4 characters gives 5,
    // then 4, and the resize drops the extra one.
    DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(n);
    return narrow(value);
}

std::filesystem::path userConfigDir() {
    PWSTR path = nullptr;
    std::filesystem::path out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
        out = std::filesystem::path(path);
    // The buffer must be released whether or not the call succeeded; null is accepted.
    CoTaskMemFree(path);
    if (out.empty()) out = std::filesystem::temp_directory_path();
    return out;
}

Result<void> secureRandom(std::span<std::byte> out) {
    NTSTATUS st = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                  static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st != 0) return fail("sorgente casuale non disponibile");
    return {};
}

std::vector<std::filesystem::path> browserCandidates(bool preferChrome) {
    std::vector<std::filesystem::path> edge, chrome;
    // With preferChrome false the result lists the Edge paths for the variables that are set, then
    // the Chrome ones. Whether the files exist is left to the caller.
    for (const char* var : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
        std::string dir = getEnv(var);
        if (dir.empty()) continue;
        edge.push_back(std::filesystem::path(widen(dir)) / L"Microsoft\\Edge\\Application\\msedge.exe");
        chrome.push_back(std::filesystem::path(widen(dir)) / L"Google\\Chrome\\Application\\chrome.exe");
    }
    auto& first = preferChrome ? chrome : edge;
    auto& second = preferChrome ? edge : chrome;
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Result<std::unique_ptr<ChildProcess>> startProcess(const std::filesystem::path& exe,
                                                   const std::vector<std::string>& args, ProcessOptions options) {
    // A set onOutput turns capture on; without it outRead is null and no reader starts.
    auto l = launch(exe, args, options.workDir, static_cast<bool>(options.onOutput));
    if (!l) return std::unexpected(l.error());
    std::vector<std::thread> readers;
    if (l->outRead) readers.push_back(pump(l->outRead, options.onOutput));
    return std::make_unique<WindowsChild>(l->process, std::move(readers));
}

Result<std::string> runCapture(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    auto l = launch(exe, args, {}, true);
    if (!l) return std::unexpected(l.error());
    std::string text;
    // The pipe is read to its end before the wait: a child that has filled it blocks until someone
    // reads, so waiting first could hang both.
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(l->outRead, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
    CloseHandle(l->outRead);
    WaitForSingleObject(l->process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(l->process, &code);
    CloseHandle(l->process);
    // A nonzero exit code discards the collected text.
    if (code != 0) return fail("uscita con codice " + std::to_string(code));
    return text;
}

std::filesystem::path findOnPath(const std::string& name) {
    wchar_t buf[MAX_PATH];
    std::wstring w = widen(name);
    // If the path does not fit, the return value is the size required, so MAX_PATH or more means
    // that buf holds no result.
    DWORD n = SearchPathW(nullptr, w.c_str(), L".exe", MAX_PATH, buf, nullptr);
    return n > 0 && n < MAX_PATH ? std::filesystem::path(buf) : std::filesystem::path();
}

std::filesystem::path executableDir() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    // A truncated path returns MAX_PATH itself and is rejected as well.
    return n > 0 && n < MAX_PATH ? std::filesystem::path(buf).parent_path() : std::filesystem::path();
}

void setExclusiveListen(std::intptr_t socket) {
    BOOL yes = TRUE;
    // Takes effect only when set before the socket is bound.
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

void openExternal(const std::string& address) {
    ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {
// Windows calls console handlers on a separate thread, so the stored function runs alongside the
// rest of the program.
std::function<void()> terminateHandler;

BOOL WINAPI consoleHandler(DWORD) {
    if (terminateHandler) terminateHandler();
    // TRUE marks the event as handled, so on Ctrl+C the default handler does not end the process.
    return TRUE;
}
}  // namespace

void onTerminate(std::function<void()> fn) {
    // Stored before the registration, so that the first event already finds it.
    terminateHandler = std::move(fn);
    SetConsoleCtrlHandler(consoleHandler, TRUE);
}

}  // namespace kvn::platform
