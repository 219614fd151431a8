// Public schedule queries on the page route (?api=numbers|onair|broadcast).
#pragma once

#include <httplib.h>

namespace kvn {

void handleNumbers(const httplib::Request& req, httplib::Response& res);
void handleOnAir(const httplib::Request& req, httplib::Response& res);
void handleBroadcast(const httplib::Request& req, httplib::Response& res);

}  // namespace kvn
