// The radio routes: port list, connect, disconnect, power, frames to send.
#pragma once

#include <httplib.h>

#include <string>

namespace kvn {

class RadioLink;

void handlePorts(const httplib::Request& req, httplib::Response& res);
void handleConnect(RadioLink& link, const httplib::Request& req, httplib::Response& res);
void handleDisconnect(RadioLink& link, const httplib::Request& req, httplib::Response& res);
void handlePower(RadioLink& link, const httplib::Request& req, httplib::Response& res);
void handleTx(RadioLink& link, const httplib::Request& req, httplib::Response& res);

// Queues every line of `body` that is a whole CI-V frame in hexadecimal;
// returns how many were queued.
int queueFrames(RadioLink& link, const std::string& body);

}  // namespace kvn
