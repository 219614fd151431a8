/*
 * Finds the radio by trying a rigctld on one candidate port after another, and serves the two HTTP
 * requests for the model list and the settings. The first daemon that answers a frequency query is
 * wrapped in the CI-V adapter, becomes the link's current session and is described in the reply.
 * Connecting reads the settings from the link, so the page has to store them through the config
 * handler first.
 */
#include "common/text.hpp"
#include "cat/hamlib_connect.hpp"

#include <spdlog/fmt/fmt.h>

#include <algorithm>

#include "cat/hamlib_port.hpp"
#include "host/json_reply.hpp"
#include "radio/connect.hpp"
#include "radio/link.hpp"

namespace kvn {

namespace {

constexpr auto kFirstReadLimit = std::chrono::seconds(6);
constexpr std::size_t kConfigBodyLimit = 4096;


// A named port is tried alone. Otherwise the listed ports whose name contains ENHANCED, PORT A or
// CI-V come first and the rest follow in listing order, which can save a long wait on unrelated
// ports.
std::vector<std::string> hamlibCandidates(const std::string& port) {
    if (!port.empty() && port != "auto" && port != "LAN") return {port};
    std::vector<std::string> first, rest;
    for (auto& p : listPorts()) {
        std::string n = upper(p.name);
        bool likely = n.find("ENHANCED") != std::string::npos || n.find("PORT A") != std::string::npos ||
                      n.find("CI-V") != std::string::npos;
        (likely ? first : rest).push_back(p.port);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

Result<nlohmann::ordered_json> hamlibConnect(RadioLink& link, const std::string& port) {
    const HamlibConfig cfg = link.hamlibConfig();
    if (cfg.model < 1) return fail("scegli il modello Hamlib della radio nelle impostazioni");
    const std::string name = cfg.name.empty() ? fmt::format("modello Hamlib {}", cfg.model) : cfg.name;
    const auto candidates = hamlibCandidates(port);
    if (candidates.empty()) return fail("nessuna porta COM trovata: collega il cavo della radio");

    std::string lastError;
    for (auto& p : candidates) {
        link.status(fmt::format("Hamlib: ricerca della {} su {}…", name, p));
        auto rig = Rigctld::start(p, cfg);
        if (!rig) {
            // This error ends the search instead of moving on to the next port. It is recognised
            // by its text, so rewording the message in Rigctld::start would turn it into an
            // ordinary per-port failure.
            if (rig.error().msg.find("non trovato") != std::string::npos) return std::unexpected(rig.error());
            lastError = rig.error().msg;
            continue;
        }
        // A started daemon proves nothing about the radio, so a real frequency read decides.
        auto first = (*rig)->exchange("f", kFirstReadLimit);
        if (first.error.empty() && !first.lines.empty()) {
            auto adapter = std::make_unique<HamlibPort>(rigLink(std::move(*rig)),
                                                        [&link](const std::string& m) { link.status(m); });
            // Copied before the adapter moves into the session, since the reply below still needs
            // the limits and modes.
            const RigCaps caps = adapter->caps();
            auto session = std::make_shared<Session>(std::move(adapter), p, cfg.baud);
            session->addr = kHamlibAddr;
            link.makeCurrent(session);
            saveLastPort(link, p);
            const std::string& version = loadHamlibModels().version;
            link.status(fmt::format("{} collegata con Hamlib su {}", name, p) +
                        (version.empty() ? "" : " (" + version + ")"));
            link.sendState();
            nlohmann::ordered_json reply{{"ok", true},     {"port", p},     {"baud", cfg.baud},
                                         {"addr", "E8"},   {"hamlib", true}, {"radio", name}};
            if (caps.maxHz > 0) reply["maxHz"] = caps.maxHz;
            reply["modes"] = std::vector<std::string>(caps.modes.begin(), caps.modes.end());
            return reply;
        }
        // With code 0 or -1 there is no rig error to name, so the daemon's last log text is shown
        // instead.
        lastError = first.code != 0 && first.code != -1
                        ? fmt::format("la radio non risponde su {} ({})", p, rigErr(first.code))
                        : fmt::format("la radio non risponde su {}: {}", p, (*rig)->lastLog());
        (*rig)->stop();
    }
    return fail(fmt::format("Hamlib ({}): {}. Controlla porta COM, velocità (uguale a quella impostata nel menu CAT "
                            "della radio) e che nessun altro programma usi la porta",
                            name, lastError.empty() ? "la radio non risponde" : lastError));
}

void handleHamlibModels(const httplib::Request&, httplib::Response& res) {
    const auto& m = loadHamlibModels();
    if (!m.error.empty()) return writeFailure(res, m.error);
    nlohmann::ordered_json models = nlohmann::ordered_json::array();
    for (auto& row : m.models)
        models.push_back({{"id", row.id}, {"mfg", row.mfg}, {"model", row.model}, {"status", row.status}});
    writeJSON(res, nlohmann::ordered_json{{"ok", true}, {"models", models}, {"version", m.version}});
}

void handleHamlibConfig(RadioLink& link, const httplib::Request& req, httplib::Response& res) {
    // Parsing does not throw here: bad JSON, or a body broken by the 4096-byte cut, gives a
    // discarded value, which decodeHamlibConfig rejects because it is not an object.
    auto body = nlohmann::json::parse(req.body.substr(0, kConfigBodyLimit), nullptr, false);
    auto cfg = decodeHamlibConfig(body);
    if (!cfg) return writeFailure(res, cfg.error().msg);
    link.setHamlibConfig(*cfg);
    writeJSON(res, nlohmann::json{{"ok", true}});
}

}  // namespace kvn
