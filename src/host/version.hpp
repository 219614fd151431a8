// Fixed identity of the program, shown to the page, to a second copy and in
// the log.
#pragma once

namespace kvn {

inline constexpr const char* kAppName = "Korvane-Tarvik";
inline constexpr const char* kVersion = "1.8.3";
inline constexpr const char* kAuthor = "Tarvik Radio";
inline constexpr const char* kDonateUrl = "https://korvane.org/sostieni";

}  // namespace kvn
