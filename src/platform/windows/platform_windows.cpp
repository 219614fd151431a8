#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/platform.hpp"

namespace kvn::platform {

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string lastErrorText() {
    DWORD code = GetLastError();
    wchar_t* buf = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = buf ? narrow(buf) : "errore " + std::to_string(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Quotes one argument the way CommandLineToArgvW reads it back.
std::wstring quoteArg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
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
    explicit WindowsChild(HANDLE process) : process_(process) {}
    ~WindowsChild() override { CloseHandle(process_); }
    void wait() override { WaitForSingleObject(process_, INFINITE); }

private:
    HANDLE process_;
};

}  // namespace

std::string getEnv(const char* name) {
    std::wstring wname = widen(name);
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
                                                   const std::vector<std::string>& args) {
    std::wstring cmd = quoteArg(exe.wstring());
    for (auto& a : args) cmd += L" " + quoteArg(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // No handle inheritance: the child must not keep our listening socket.
    if (!CreateProcessW(exe.wstring().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return fail(lastErrorText());
    CloseHandle(pi.hThread);
    return std::make_unique<WindowsChild>(pi.hProcess);
}

void setExclusiveListen(std::intptr_t socket) {
    BOOL yes = TRUE;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
}

void openExternal(const std::string& address) {
    ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {
std::function<void()> terminateHandler;

BOOL WINAPI consoleHandler(DWORD) {
    if (terminateHandler) terminateHandler();
    return TRUE;
}
}  // namespace

void onTerminate(std::function<void()> fn) {
    terminateHandler = std::move(fn);
    SetConsoleCtrlHandler(consoleHandler, TRUE);
}

}  // namespace kvn::platform
