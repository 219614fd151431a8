// COM ports on Windows: SetupAPI and SERIALCOMM listing, overlapped I/O with
// device time limits, a close that cancels and waits at most 1.5 s.
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

#include "common/text.hpp"
#include "common/op_gate.hpp"
#include "platform/serial.hpp"
#include "platform/windows/wide_text.hpp"

namespace kvn::platform {

namespace {

// Must lie above 0 and below MAXDWORD for the read timeout combination in openSerial to work. A
// quiet line then ends a read with 0 bytes, not with an error.
constexpr DWORD kReadSilenceMs = 200;
constexpr DWORD kWriteLimitMs = 1000;
// Longer than kWriteLimitMs, so even a write that runs to its own limit fits into the wait.
constexpr auto kCloseWait = std::chrono::milliseconds(1500);
// Bounds the SetupAPI loop only.
constexpr int kMaxDevices = 256;

std::unexpected<PortError> winError(DWORD code) {
    wchar_t* buf = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = buf ? narrow(std::wstring(buf)) : "errore " + std::to_string(code);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The number travels with the text because isBusy and isGone decide by it.
    return std::unexpected(PortError{text, static_cast<int>(code), false});
}

// A serial port on one overlapped handle. read() and write() ask the gate first, then run through
// overlapped() with an event of their own, so one read and one write can be in flight together;
// reads have no lock among themselves, so there should be one reader at a time. close() shuts the
// gate, cancels what is pending, waits, and then releases the three handles, which belong to this
// object.
class WinPort final : public SerialPort {
public:
    WinPort(HANDLE h, HANDLE rev, HANDLE wev) : h_(h), rev_(rev), wev_(wev) {}
    ~WinPort() override { close(); }

    PortResult<std::size_t> read(std::span<std::uint8_t> buf) override {
        OpGate::Op op(gate_);
        if (!op) return errClosed();
        return overlapped(rev_, [&](OVERLAPPED* ov, DWORD* n) {
            return ReadFile(h_, buf.data(), static_cast<DWORD>(buf.size()), n, ov);
        });
    }

    PortResult<std::size_t> write(std::span<const std::uint8_t> data) override {
        // The lock comes first, so a writer that had to wait its turn asks the gate only
        // afterwards and does not act on an older answer.
        std::lock_guard writing(wmu_);
        OpGate::Op op(gate_);
        if (!op) return errClosed();
        auto put = overlapped(wev_, [&](OVERLAPPED* ov, DWORD* n) {
            return WriteFile(h_, data.data(), static_cast<DWORD>(data.size()), n, ov);
        });
        // An expired time limit shows up as a successful write with a smaller count: 4 of 10 bytes
        // sent becomes ERROR_TIMEOUT here. isGone does not treat that code as a lost port.
        if (put && *put < data.size()) return std::unexpected(PortError{"timeout di scrittura", ERROR_TIMEOUT, false});
        return put;
    }

    void close() override {
        // The destructor calls close() even after an explicit one; the result of shut() decides
        // which call goes on to release the handles.
        if (!gate_.shut()) return;
        CancelIoEx(h_, nullptr);  // every pending read and write, whoever started it
        // Cancelled operations come back with ERROR_OPERATION_ABORTED; this gives them time to
        // leave overlapped() before the handles go.
        gate_.drain(kCloseWait);
        CloseHandle(h_);
        CloseHandle(rev_);
        CloseHandle(wev_);
    }

private:
    // Starts an overlapped operation with `event` and waits for it; the
    // device time limits bound the wait.
    template <typename Start>
    PortResult<std::size_t> overlapped(HANDLE event, Start start) {
        // Lives on the stack, so the function must not return while the operation is pending. That
        // is why GetOverlappedResult is told to wait.
        OVERLAPPED ov{};
        ov.hEvent = event;
        // A manual-reset event stays signalled after the previous operation, so it is cleared
        // before reuse.
        ResetEvent(event);
        DWORD n = 0;
        if (!start(&ov, &n)) {
            DWORD err = GetLastError();
            // ERROR_IO_PENDING means that the operation has started and will finish later; other
            // codes are real failures.
            if (err != ERROR_IO_PENDING) return winError(err);
            if (!GetOverlappedResult(h_, &ov, &n, TRUE)) return winError(GetLastError());
        }
        return n;
    }

    HANDLE h_, rev_, wev_;
    OpGate gate_;
    std::mutex wmu_;
};

std::string regString(HKEY key, const wchar_t* value) {
    wchar_t buf[256];
    // Keeps one character free, since registry strings may lack a terminator. At most 510 bytes
    // arrive, so the zero goes to index 255 at the latest. A longer value makes the query fail and
    // yields an empty string.
    DWORD type = 0, size = sizeof buf - sizeof(wchar_t);
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    buf[size / sizeof(wchar_t)] = 0;
    return narrow(std::wstring(buf));
}

}  // namespace

std::vector<SerialDevice> enumerateSerialPorts() {
    std::vector<SerialDevice> out;
    auto known = [&](const std::string& port) {
        for (auto& d : out)
            if (d.port == port) return true;
        return false;
    };
    // Fallback for devices without a PortName value: "USB Serial Port (COM7)" gives COM7.
    static const std::regex reCom(R"(\((COM\d+)\))");

    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set != INVALID_HANDLE_VALUE) {
        for (DWORD i = 0; i < kMaxDevices; ++i) {
            SP_DEVINFO_DATA info{};
            info.cbSize = sizeof info;
            if (!SetupDiEnumDeviceInfo(set, i, &info)) break;
            // Zeroed and offered one character short, so the text is terminated in any case.
            wchar_t fbuf[512] = {};
            DWORD type = 0;
            std::string friendly;
            if (SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, &type,
                                                  reinterpret_cast<BYTE*>(fbuf), sizeof fbuf - sizeof(wchar_t),
                                                  nullptr) &&
                type == REG_SZ)
                friendly = narrow(std::wstring(fbuf));
            std::string port;
            HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            if (key != INVALID_HANDLE_VALUE) {
                port = regString(key, L"PortName");
                RegCloseKey(key);
            }
            std::smatch m;
            if (port.empty() && std::regex_search(friendly, m, reCom)) port = m[1];
            // The Ports class also holds printer ports such as LPT1. An empty name fails the same
            // test.
            if (!upper(port).starts_with("COM") || known(port)) continue;
            out.push_back({port, friendly.empty() ? port : friendly});
        }
        SetupDiDestroyDeviceInfoList(set);
    }

    // This second source adds ports that the SetupAPI pass did not list. It runs last so that
    // entries with a friendly name win; here the port name serves as both.
    HKEY comm;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &comm) ==
        ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t name[256], data[256];
            DWORD nameLen = 256, dataLen = sizeof data - sizeof(wchar_t), type = 0;
            if (RegEnumValueW(comm, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLen) !=
                ERROR_SUCCESS)
                break;
            if (type != REG_SZ) continue;
            // dataLen is in bytes: COM7 stored with its terminator is 10 bytes, so the zero lands
            // at index 5.
            data[dataLen / sizeof(wchar_t)] = 0;
            std::string port = narrow(std::wstring(data));
            if (!port.empty() && !known(port)) out.push_back({port, port});
        }
        RegCloseKey(comm);
    }
    return out;
}

PortResult<std::unique_ptr<SerialPort>> openSerial(const std::string& port, int baud) {
    // The device prefix is required from COM10 upwards and also works for lower numbers.
    std::wstring path = L"\\\\.\\" + widen(port);
    // Share mode 0 makes the open exclusive. WinPort depends on FILE_FLAG_OVERLAPPED to read and
    // write at the same time.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return winError(GetLastError());
    // The code comes in as an argument, so GetLastError() has run before CloseHandle can change
    // it.
    auto failWith = [h](DWORD code) {
        CloseHandle(h);
        return winError(code);
    };

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the current settings, so that fields not assigned below keep the driver's
    // values.
    if (!GetCommState(h, &dcb)) return failWith(GetLastError());
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(h, &dcb)) return failWith(GetLastError());

    // Returns at once with what is waiting, waits for the first byte, gives
    // up after 200 ms of silence; a write must finish within 1 s.
    COMMTIMEOUTS to{};
    to.ReadIntervalTimeout = MAXDWORD;
    to.ReadTotalTimeoutMultiplier = MAXDWORD;
    to.ReadTotalTimeoutConstant = kReadSilenceMs;
    to.WriteTotalTimeoutMultiplier = 0;
    to.WriteTotalTimeoutConstant = kWriteLimitMs;
    if (!SetCommTimeouts(h, &to)) return failWith(GetLastError());

    if (!EscapeCommFunction(h, CLRDTR) || !EscapeCommFunction(h, CLRRTS)) return failWith(GetLastError());
    // Purged after the settings are in place, so bytes received at an earlier speed are dropped.
    if (!PurgeComm(h, PURGE_RXABORT | PURGE_TXABORT | PURGE_RXCLEAR | PURGE_TXCLEAR)) return failWith(GetLastError());

    // Manual-reset and initially unsignalled, as overlapped() expects.
    HANDLE rev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE wev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!rev || !wev) {
        DWORD err = GetLastError();
        if (rev) CloseHandle(rev);
        if (wev) CloseHandle(wev);
        return failWith(err);
    }
    // WinPort takes over all three handles; the error paths above close whatever was open by then.
    return std::make_unique<WinPort>(h, rev, wev);
}

// A COM port already held elsewhere normally fails to open with ERROR_ACCESS_DENIED.
bool isBusy(const PortError& e) { return e.code == ERROR_ACCESS_DENIED || e.code == ERROR_SHARING_VIOLATION; }

bool isGone(const PortError& e) {
    if (e.closed) return true;
    switch (e.code) {
        // What a read or write cancelled by close() reports.
        case ERROR_OPERATION_ABORTED:   // 995
        case ERROR_BAD_COMMAND:         // 22
        case ERROR_DEVICE_NOT_CONNECTED:  // 1167
        case ERROR_INVALID_HANDLE:      // 6
        case ERROR_GEN_FAILURE:         // 31
        // Comes from opening a port name that does not exist, as after unplugging an adapter.
        case ERROR_FILE_NOT_FOUND:      // 2
            return true;
        default:
            return false;
    }
}

}  // namespace kvn::platform
