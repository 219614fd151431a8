/*
 * Holds the fixed table of supported radios and looks rows up by model key. The rest of the radio
 * code reads addresses, speeds and abilities from these rows.
 */
#include "radio/models.hpp"

#include <map>

namespace kvn {

namespace {

// Order matters: the scan follows it, and the first speed is the default when none is requested.
const std::vector<int> kIcomBauds = {115200, 19200, 9600, 38400, 57600, 4800};
const std::vector<int> kYaesuBauds = {38400, 4800, 9600, 19200};

const std::map<std::string, RadioInfo>& radios() {
    // Built on the first call. Rows are positional, so their values must follow the field order of
    // RadioInfo, and callers take front() of addresses and speeds, so neither may be empty.
    static const std::map<std::string, RadioInfo> table = {
        {"ic7300", {"IC-7300 / IC-7300MK2", false, {0x94, 0xB6, 0x00}, kIcomBauds, true, 100, "", true, false, 0, false, false}},
        {"ic7610", {"IC-7610", false, {0x98, 0x00}, kIcomBauds, true, 100, "", true, false, 0, false, false}},
        {"ic705", {"IC-705", false, {0xA4, 0x00}, kIcomBauds, true, 10, "", true, true, 0, false, false}},
        {"ft710", {"FT-710", true, {0xF7}, {38400, 4800, 9600, 19200, 115200}, false, 100, "0800", false, false, 0, false, false}},
        {"ft991", {"FT-991", true, {0xF9}, kYaesuBauds, false, 100, "0570", false, true, 0, false, false}},
        {"ft991a", {"FT-991A", true, {0xFA}, kYaesuBauds, false, 100, "0670", false, true, 0, false, false}},
        {"ftdx3000", {"FTDX3000", true, {0xF3}, kYaesuBauds, false, 100, "0462", false, false, 8, true, false}},
        {"hamlib", {"Hamlib", false, {0xE8}, {0}, false, 100, "", false, true, 0, false, true}},
    };
    return table;
}

}  // namespace

// The reference stays valid until program exit, because the table is static and constant.
const RadioInfo& radioInfo(const std::string& key) {
    auto it = radios().find(key);
    return it != radios().end() ? it->second : radios().at("ic7300");
}

bool isRadioModel(const std::string& key) { return radios().contains(key); }

}  // namespace kvn
