/*
 * Builds the fixed disconnected state that carries the program version.
 */
#include "radio/radio_state.hpp"

#include "host/version.hpp"

namespace kvn {

nlohmann::json radioState() { return {{"connected", false}, {"version", kVersion}}; }

}  // namespace kvn
