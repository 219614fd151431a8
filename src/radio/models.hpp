// The radios this program drives, and how to reach each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvn {

struct RadioInfo {
    std::string name;
    bool yaesu = false;                // driven through the CAT adapter
    std::vector<std::uint8_t> addrs;  // CI-V addresses to try, default first
    std::vector<int> bauds;           // speeds to try, in order
    bool lan = false;                 // also reachable over the network protocol
    int maxW = 100;
    std::string catID;
    bool scope = false;
    bool vuhf = false;
    int faDig = 0;        // digits of the CAT frequency field, 0 meaning 9
    bool oldCAT = false;  // the older Yaesu CAT command set
    bool hamlib = false;  // the row for any radio driven through Hamlib
};

// The row for `key`, or the IC-7300 row for an unknown key.
const RadioInfo& radioInfo(const std::string& key);
bool isRadioModel(const std::string& key);

}  // namespace kvn
