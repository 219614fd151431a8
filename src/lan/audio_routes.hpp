// The radio's audio over HTTP while connected over the network: an endless
// PCM stream to the page, and PCM from the page to transmit.
#pragma once

#include <httplib.h>

namespace kvn {

class RadioLink;

void handleLanAudio(RadioLink& link, const httplib::Request& req, httplib::Response& res);
void handleLanTx(RadioLink& link, const httplib::Request& req, httplib::Response& res);

}  // namespace kvn
