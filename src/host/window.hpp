// The application window: a Chromium-family browser in app mode with a
// profile of our own, the start marker that detects a start whose page never
// answered, and the safe mode that follows such a start.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sync.hpp"

namespace kvn {

inline constexpr const char* kStartMarkerFile = "avvio-in-corso.txt";
inline constexpr const char* kSafeModeFile = "modalita-sicura.txt";
inline constexpr const char* kProfileDir = "finestra";
inline constexpr const char* kSafeModeText =
    "Creato perché l'avvio precedente non è arrivato in fondo.\r\n"
    "Cancella questo file per tornare alla finestra dedicata.\r\n";

class Window {
public:
    // `args` are the command-line arguments after the program's own name.
    Window(std::filesystem::path dataDir, std::vector<std::string> args);

    // Full path of the browser to start, empty when none is installed.
    // KVN_BROWSER names one explicitly.
    static std::filesystem::path findBrowser(bool preferChrome);

    // Whether this start uses safe mode; creates the safe-mode file when the
    // previous start left its marker behind.
    bool safeMode() const;

    // Opens the page. The returned signal closes only when a browser we
    // started with the dedicated profile on a first start ends after running
    // for more than 5 s.
    std::shared_ptr<Signal> open(const std::string& address, bool firstStart);

    // The page is alive: removes the start marker, once per run.
    void launchOK();

    // The user's default browser; KVN_BROWSER=none opens nothing.
    static void openExternal(const std::string& address);

private:
    std::filesystem::path dataDir_;
    std::vector<std::string> args_;
    std::once_flag launchOnce_;
};

}  // namespace kvn
