// Lets the page keep speaking CI-V to a Yaesu radio: each frame written by
// the session becomes Yaesu CAT text commands, and the radio's answers come
// back as the CI-V replies an Icom radio would send.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cat/civ_adapter.hpp"
#include "common/sync.hpp"
#include "radio/civ.hpp"
#include "radio/models.hpp"
#include "radio/serial_port.hpp"

namespace kvn {

class YaesuPort final : public SerialPort {
public:
    // `addr` is the address the replies come from; `report` shows a message
    // to the user.
    YaesuPort(std::unique_ptr<SerialPort> sp, std::uint8_t addr, RadioInfo model,
              std::function<void(const std::string&)> report);
    ~YaesuPort() override;

    PortResult<std::size_t> read(std::span<std::uint8_t> buf) override;
    PortResult<std::size_t> write(std::span<const std::uint8_t> data) override;
    void close() override;

private:
    struct Answer {
        bool ok = false;
        std::string text;  // after the command's prefix
    };
    Answer cat(const std::string& cmd, bool want);
    void send(const std::string& cmd) { cat(cmd, false); }
    void failed(const std::string& cmd, bool noAnswer);
    void tell(const std::string& key, const std::string& msg);
    void handle(std::uint8_t cmd, const Bytes& data);
    void reply(const Bytes& body) { io_.reply(body); }
    void ok() { reply({0xFB}); }
    void level(std::uint8_t sub, const Bytes& value);
    void meter(std::uint8_t sub);
    void function(std::uint8_t sub, const Bytes& value);
    void readerTask();

    std::unique_ptr<SerialPort> sp_;
    const std::uint8_t addr_;
    const RadioInfo model_;
    std::function<void(const std::string&)> report_;
    CivAdapterIo io_;
    BoundedQueue<std::string> resp_{64};
    std::mutex mu_;
    Signal closed_;
    std::once_flag once_;
    int clar_ = 0;
    std::map<std::string, int> fails_;
    std::map<std::string, bool> skip_, told_;
    int silent_ = 0;
    std::thread reader_;
};

// CAT mode character → CI-V mode and DATA; CI-V mode (+DATA) → CAT character.
std::pair<std::uint8_t, bool> yaesuModeToIcom(char code);
char icomToYaesuMode(std::uint8_t mode, bool data);

}  // namespace kvn
