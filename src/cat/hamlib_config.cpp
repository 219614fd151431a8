/*
 * Turns the settings JSON into a HamlibConfig: an absent member takes its default, while one of
 * the wrong type throws inside the try block and comes back as an error result.
 */
#include "cat/hamlib_config.hpp"

namespace kvn {

Result<HamlibConfig> decodeHamlibConfig(const nlohmann::json& j) {
    if (!j.is_object()) return fail("configurazione Hamlib non valida: serve un oggetto JSON");
    HamlibConfig c;
    try {
        c.model = j.value("model", 0);
        c.name = j.value("name", "");
        c.baud = j.value("baud", 0);
        c.ptt = j.value("ptt", "");
        c.pttPort = j.value("pttPort", "");
        c.extra = j.value("extra", "");
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string("configurazione Hamlib non valida: ") + e.what());
    }
    return c;
}

}  // namespace kvn
