/*
 * Exercises YaesuPort as a translator: CI-V frames written to it become CAT text for the radio,
 * and its CI-V replies come back through read. CatRadio scripts the far side, since its FakePort
 * callback records each command and feeds back the matching answer. The fixture's write() sends
 * hex frames and drains the replies, and ask() adds the preamble, addresses and end byte. Answers
 * have to be set before the frame that needs them is written.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "cat/yaesu_port.hpp"
#include "support/fake_port.hpp"

namespace kvn::test {
namespace {

using namespace std::chrono_literals;

// A Yaesu radio as a script: answers by CAT command; records what it got.
class CatRadio {
public:
    // Keyed by the whole command with its semicolon. A command with no entry is still recorded but
    // gets no answer, which is how a test plays a silent radio.
    std::map<std::string, std::string> answers;
    std::mutex mu;
    std::vector<std::string> got;

    // The callback is stored inside the FakePort that raw points to, so raw is valid whenever it
    // runs. It also captures this, so the CatRadio has to outlive use of the port.
    std::unique_ptr<FakePort> port() {
        auto p = std::make_unique<FakePort>();
        FakePort* raw = p.get();
        p->onWrite = [this, raw](const Bytes& b) {
            std::string cmd(b.begin(), b.end());
            std::lock_guard lock(mu);
            got.push_back(cmd);
            if (auto it = answers.find(cmd); it != answers.end()) raw->radioSays(Bytes(it->second.begin(), it->second.end()));
        };
        return p;
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mu);
        return got;
    }
};

class YaesuPortTest : public ::testing::Test {
protected:
    // Declared before port, so it is destroyed after it; port's callbacks reach into radio and
    // reports.
    CatRadio radio;
    std::vector<std::string> reports;
    std::unique_ptr<YaesuPort> port;

    void open(const char* model = "ft991a") {
        const RadioInfo& info = radioInfo(model);
        port = std::make_unique<YaesuPort>(radio.port(), info.addrs.front(), info,
                                           [this](const std::string& m) { reports.push_back(m); });
    }
    // Writes frames (hex, FE FE .. FD included) and returns the replies.
    std::vector<std::string> write(const std::string& hex) {
        EXPECT_TRUE(port->write(*fromHex(hex)));
        std::vector<std::string> out;
        std::uint8_t buf[64];
        // A failed or empty read ends the list, so a frame that gets no reply yields an empty
        // vector.
        for (;;) {
            auto n = port->read(buf);
            if (!n || *n == 0) break;
            out.push_back(toHexLower(std::span(buf, *n)));
        }
        return out;
    }
    std::vector<std::string> ask(const std::string& body) { return write("fefefae0" + body + "fd"); }
};

TEST_F(YaesuPortTest, FrequencyBothWays) {
    open();
    radio.answers["FA;"] = "FA014074000;";
    // Frequency bytes are BCD with the lowest pair first: 014074000 is padded to 0014074000 and
    // sent as 00 40 07 14 00.
    EXPECT_EQ(ask("03"), std::vector<std::string>{"fefee0fa030040071400fd"});
    EXPECT_EQ(ask("050040071400"), std::vector<std::string>{"fefee0fafbfd"});
    EXPECT_EQ(radio.sent().back(), "FA014074000;");

    CatRadio old;
    port = std::make_unique<YaesuPort>(old.port(), 0xF3, radioInfo("ftdx3000"), [](const std::string&) {});
    write("fefef3e0050040071400fd");
    EXPECT_EQ(old.sent().back(), "FA14074000;");
}

TEST_F(YaesuPortTest, FramingSplitsAndRepeatedPreambles) {
    open();
    radio.answers["TX;"] = "TX0;";
    radio.answers["ID;"] = "ID0670;";
    // The first write has three FE bytes and stops after the destination address; the second
    // finishes that frame and holds another whole one. State must survive between writes, and each
    // frame gets its own reply.
    ASSERT_TRUE(port->write(*fromHex("fefefefa")));
    ASSERT_TRUE(port->write(*fromHex("e01c00fdfefefae01900fd")));
    std::uint8_t buf[64];
    std::vector<std::string> replies;
    for (int i = 0; i < 2; ++i) {
        auto n = port->read(buf);
        ASSERT_TRUE(n && *n > 0);
        replies.push_back(toHexLower(std::span(buf, *n)));
    }
    EXPECT_EQ(replies, (std::vector<std::string>{"fefee0fa1c0000fd", "fefee0fa1900fafd"}));
}

TEST_F(YaesuPortTest, DataModes) {
    // 1A 06 reads the current mode first and then writes the variant with or without DATA: MD02
    // becomes MD0C, MD0A becomes MD04. In CW, MD03 is written back unchanged. Command 06 writes
    // the plain mode at once, with no query.
    struct Case {
        std::string what, current, body;
        std::vector<std::string> sent;
    } cases[] = {
        {"DATA on in USB", "MD02;", "1a0601", {"MD0;", "MD0C;"}},
        {"DATA off in FM data", "MD0A;", "1a0600", {"MD0;", "MD04;"}},
        {"DATA has no effect in CW", "MD03;", "1a0601", {"MD0;", "MD03;"}},
        {"mode set never carries DATA", "MD02;", "0600", {"MD01;"}},
    };
    for (auto& c : cases) {
        CatRadio r;
        r.answers["MD0;"] = c.current;
        port = std::make_unique<YaesuPort>(r.port(), 0xFA, radioInfo("ft991a"), [](const std::string&) {});
        write("fefefae0" + c.body + "fd");
        EXPECT_EQ(r.sent(), c.sent) << c.what;
    }
    open();
    radio.answers["MD0;"] = "MD0C;";
    EXPECT_EQ(ask("04"), std::vector<std::string>{"fefee0fa040101fd"});
    EXPECT_EQ(ask("1a06"), std::vector<std::string>{"fefee0fa1a060101fd"});
}

TEST_F(YaesuPortTest, RitFromTheLastSetting) {
    open();
    EXPECT_EQ(ask("2100"), std::vector<std::string>{"fefee0fa2100000000fd"});
    // 20 01 is BCD with the low pair first, 0120, and the last 01 is a minus sign, hence RD. RC;
    // goes first to clear the offset, because RD moves it by a relative step.
    ask("2100200101");
    EXPECT_EQ(ask("2100"), std::vector<std::string>{"fefee0fa2100200101fd"});
    auto sent = radio.sent();
    EXPECT_EQ(std::vector<std::string>(sent.end() - 2, sent.end()), (std::vector<std::string>{"RC;", "RD0120;"}));
}

TEST_F(YaesuPortTest, LevelsMetersFunctions) {
    open();
    // Levels run from 0 to 255 and are scaled to the CAT range: 255 gives PC100, while 0 gives
    // PC005, the lowest power sent. AG keeps the same scale, so 128 stays 0128.
    struct Set {
        std::string body, cat;
    } sets[] = {{"140a0255", "PC100;"}, {"140a0000", "PC005;"}, {"14010128", "AG0128;"}, {"14090255", "KP60;"},
                {"140c0000", "KS006;"}, {"14060255", "RL015;"}, {"160201", "PA01;"},    {"164702", "BI0;"},
                {"161203", "GT03;"},    {"1c0102", "AC002;"}};
    for (auto& s : sets) {
        EXPECT_EQ(ask(s.body), std::vector<std::string>{"fefee0fafbfd"}) << s.body;
        EXPECT_EQ(radio.sent().back(), s.cat) << s.body;
    }
    // PC050 reads back as 0127, which is 50 * 255 / 100 rounded down.
    radio.answers = {{"GT0;", "GT04;"}, {"PC;", "PC050;"}, {"ML1;", "ML1100;"}, {"SM0;", "SM0120;"},
                     {"NR0;", "NR01;"}, {"VX;", "VX0;"}, {"AC;", "AC002;"}};
    struct Query {
        std::string body, reply;
    } queries[] = {{"1612", "16120 1"}, {"140a", "140a0127"}, {"1415", "14150255"}, {"1502", "15020120"},
                   {"1640", "164001"},  {"1646", "164600"},   {"1c01", "1c0102"}};
    for (auto& q : queries) {
        std::string expected = q.reply;
        std::erase(expected, ' ');
        EXPECT_EQ(ask(q.body), std::vector<std::string>{"fefee0fa" + expected + "fd"}) << q.body;
    }
    EXPECT_TRUE(ask("1515").empty()) << "supply voltage has no CAT meter";
}

TEST_F(YaesuPortTest, RejectedAndSilentQueries) {
    open();
    radio.answers["KP;"] = "?;";
    EXPECT_TRUE(ask("1409").empty());
    EXPECT_TRUE(ask("1409").empty());
    EXPECT_TRUE(ask("1409").empty());
    auto sent = radio.sent();
    // The first two queries go out and are refused; the third never reaches the radio, and the
    // refusal is reported once.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "KP;"), 2) << "muted after its second failure";
    EXPECT_EQ(reports, std::vector<std::string>{"CAT FT-991A: la radio non accetta «KP;» (risposta «?;»)"});

    reports.clear();
    for (int i = 0; i < 9; ++i) ask("03");  // the radio stays silent
    sent = radio.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "FA;"), 9) << "FA; is never muted";
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "CAT FT-991A: nessuna risposta a «FA;»");
    EXPECT_TRUE(reports[1].starts_with("La FT-991A non risponde ai comandi CAT: controlla nel menu CAT RATE"));
}

TEST_F(YaesuPortTest, GarbageAndLongAnswersNeverBlock) {
    open();
    // An overlong answer and junk precede the good one, and reading has to skip both: 007074000
    // becomes 00 40 07 07 00.
    radio.answers["FA;"] = std::string(300, 'X') + ";\x01\x02garbage;FA007074000;";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("03"), std::vector<std::string>{"fefee0fa030040070700fd"});
    radio.answers["FA;"] = "FA0140";  // a partial answer, never finished
    ask("03");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST_F(YaesuPortTest, PowerOnSendsTwoWakeUps) {
    open();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("1801"), std::vector<std::string>{"fefee0fafbfd"});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1200ms);
    EXPECT_EQ(radio.sent(), (std::vector<std::string>{"PS1;", "PS1;"}));
    ask("1800");
    EXPECT_EQ(radio.sent().back(), "PS0;");
}

}  // namespace
}  // namespace kvn::test
