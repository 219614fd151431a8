/*
 * Turns web requests into calls on the radio link and writes the JSON replies. Settings in a
 * connect body are stored in the link first, because radioConnect reads the model, network and
 * Hamlib settings from there. Missing or mistyped fields become empty or zero, which the radio
 * code takes as automatic.
 */
#include "radio/routes.hpp"

#include "host/json_reply.hpp"
#include "radio/connect.hpp"
#include "radio/models.hpp"

namespace kvn {

namespace {

constexpr std::size_t kConnectBodyLimit = 8192;
constexpr std::size_t kPowerBodyLimit = 1024;
constexpr std::size_t kTxBodyLimit = 65536;

// The request's JSON object read through a size limit; a body that does not
// decode gives an empty object, so every field reads as empty or zero.
nlohmann::json readBody(const httplib::Request& req, std::size_t limit) {
    // A longer body is cut at the limit, which normally leaves invalid JSON. Parsing runs without
    // exceptions, and its discarded result is not an object.
    auto v = nlohmann::json::parse(req.body.substr(0, limit), nullptr, false);
    return v.is_object() ? v : nlohmann::json::object();
}

std::string text(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// A number sent as text counts as absent: "9600" in quotes gives 0, so the model's own speeds
// apply.
int integer(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_number_integer() ? it->get<int>() : 0;
}

}  // namespace

void handlePorts(const httplib::Request&, httplib::Response& res) {
    writeJSON(res, nlohmann::ordered_json{{"ports", listPorts()}});
}

void handleConnect(RadioLink& link, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, kConnectBodyLimit);
    // An unknown or missing model key leaves the previous choice in force.
    if (std::string model = text(body, "model"); isRadioModel(model)) link.setModel(model);
    if (auto lan = body.find("lan"); lan != body.end() && text(body, "port") == "LAN")
        link.setLanConfig(lan::decodeLanConfig(*lan));
    // Settings that do not decode are ignored, and the stored ones stay.
    if (auto h = body.find("hamlib"); h != body.end())
        if (auto cfg = decodeHamlibConfig(*h)) link.setHamlibConfig(*cfg);
    auto reply = radioConnect(link, text(body, "port"), integer(body, "baud"), text(body, "addr"));
    if (!reply) return writeFailure(res, reply.error().msg);
    writeJSON(res, *reply);
}

void handleDisconnect(RadioLink& link, const httplib::Request&, httplib::Response& res) {
    link.close("Disconnesso");
    writeJSON(res, nlohmann::json{{"ok", true}});
}

void handlePower(RadioLink& link, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, kPowerBodyLimit);
    // The model is not changed while a session is open, since that session was set up for the
    // current one.
    if (std::string model = text(body, "model"); isRadioModel(model) && !link.current()) link.setModel(model);
    auto on = body.find("on");
    // Anything but a true boolean, including a missing field, means off.
    auto done = radioPower(link, on != body.end() && on->is_boolean() && on->get<bool>(), text(body, "port"),
                           integer(body, "baud"));
    if (!done) return writeFailure(res, done.error().msg);
    writeJSON(res, nlohmann::json{{"ok", true}});
}

int queueFrames(RadioLink& link, const std::string& body) {
    int sent = 0;
    // Frames refused for lack of a session or queue space are dropped, not retried: three frames
    // with one refused give 2.
    for (auto& frame : parseFrameLines(body))
        if (link.send(std::move(frame))) ++sent;
    return sent;
}

void handleTx(RadioLink& link, const httplib::Request& req, httplib::Response& res) {
    // The reply is "ok" even when nothing was queued, so the page must look at "sent".
    writeJSON(res, nlohmann::json{{"ok", true}, {"sent", queueFrames(link, req.body.substr(0, kTxBodyLimit))}});
}

}  // namespace kvn
