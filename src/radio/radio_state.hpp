// The radio state object sent to pages as "hello" and "state".
#pragma once

#include <nlohmann/json.hpp>

namespace kvn {

// {"connected": false, "version": ...} while no radio link is open.
nlohmann::json radioState();

}  // namespace kvn
