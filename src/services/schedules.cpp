#include "services/schedules.hpp"

#include "host/json_reply.hpp"
#include "host/routes.hpp"

namespace kvn {

// The schedule lists are not in this version yet.
void handleNumbers(const httplib::Request&, httplib::Response& res) { writeFailure(res, kNotYetAvailable); }
void handleOnAir(const httplib::Request&, httplib::Response& res) { writeFailure(res, kNotYetAvailable); }
void handleBroadcast(const httplib::Request&, httplib::Response& res) { writeFailure(res, kNotYetAvailable); }

}  // namespace kvn
