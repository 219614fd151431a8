// The page route: the embedded page with IC7_NATIVE written into it.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace kvn {

class Host;

// The bundled page as built into the executable.
std::string_view embeddedPage();

// Places the IC7_NATIVE script just before the first "</head>"; a page
// without one is returned unchanged.
std::string injectNative(std::string_view page, const std::string& token, int port);

void handleIndex(const Host& host, const httplib::Request& req, httplib::Response& res);

}  // namespace kvn
