// The Yaesu CAT port, command by command, on a manual clock.
#include <gtest/gtest.h>

#include "cat_engine.hpp"
#include "civ_helpers.hpp"
#include "control.hpp"

namespace rigsim::test {
namespace {

using namespace std::chrono_literals;

// A Yaesu radio on a clock that moves only when a test advances it. The clock is declared before
// the engine because members are built in that order and the engine is handed the clock.
struct Cat {
    explicit Cat(const char* model, std::vector<std::string> rejects = {}, bool standby = false)
        : engine(options(model, std::move(rejects), standby), clock) {}
    static EngineOptions options(const char* model, std::vector<std::string> rejects, bool standby) {
        auto o = Rig::defaults();
        o.radio.model = findModel(model);
        o.catRejects = std::move(rejects);
        o.standby = standby;
        // The wake-up test relies on this second: it waits 1100 ms for the radio to finish
        // booting.
        o.bootDelay = 1000ms;
        return o;
    }
    // Sends the text, returns what the radio answers.
    std::string say(std::string_view text) {
        // Answers come back from the call itself, and several commands in one text give their
        // answers joined in order.
        const auto out = engine.receive(Bytes(text.begin(), text.end()));
        return std::string(out.begin(), out.end());
    }
    ManualClock clock;
    CatEngine engine;
};

TEST(Cat, ReadsRepeatThePrefixSetsAreSilentAndNonsenseGetsAQuestionMark) {
    struct Case {
        const char* say;
        const char* answer;
    };
    // One radio serves all cases, so they build on each other and their order matters. The
    // frequency set in the second case, 7074000, shows up again in the IF answers and is what AB
    // copies to the other VFO.
    Cat cat("ft991a");
    // The IF answers carry the offset: RC clears it, RU0120 makes it +0120, and RD0500 takes it to
    // 120 - 500 = -0380. ST and FT are two views of split: ST1 makes FT read 1, and FT2 makes ST
    // read 0. A frequency with too few digits or out of range gets a question mark and changes
    // nothing.
    for (const auto& c : {
             Case{"FA;", "FA014074000;"},      Case{"FA007074000;", ""},         Case{"fa;", "FA007074000;"},
             Case{"FA7074000;", "?;"},         Case{"FA099000000;", "?;"},       Case{"MD0;", "MD02;"},
             Case{"MD0C;MD0;", "MD0C;"},       Case{"MD0Z;", "?;"},              Case{"ID;", "ID0670;"},
             Case{"SM0;", "SM0"},              Case{"TX;", "TX0;"},              Case{"ST1;ST;", "ST1;"},
             Case{"FT;", "FT1;"},              Case{"FT2;ST;", "ST0;"},          Case{"RA0;", "RA00;"},
             Case{"RA01;RA0;", "RA01;"},       Case{"RA02;", "?;"},              Case{"AG0;", "AG0128;"},
             Case{"AG0200;AG0;", "AG0200;"},   Case{"PC;", "PC100;"},            Case{"PC005;PC;", "PC005;"},
             Case{"PC004;", "?;"},             Case{"RL0;", "RL008;"},           Case{"KP;", "KP40;"},
             Case{"KS;", "KS020;"},            Case{"ML1;", "ML1050;"},          Case{"ML1070;ML1;", "ML1070;"},
             Case{"PA02;PA0;", "PA02;"},       Case{"GT03;GT0;", "GT03;"},       Case{"GT04;GT0;", "GT04;"},
             Case{"NB01;NB0;", "NB01;"},       Case{"BI1;BI;", "BI1;"},          Case{"AC;", "AC000;"},
             Case{"RC;RU0120;RT1;RT;", "RT1;"}, Case{"IF;", "IF001007074000+012010C00000;"},
             Case{"RD0500;IF;", "IF001007074000-038010C00000;"},                 Case{"RT0;RT;", "RT0;"},
             Case{"PS;", "PS1;"},              Case{"AB;FB;", "FB007074000;"},   Case{"ZZ;", "?;"},
             Case{"F;", "?;"},                 Case{";;", ""},
         }) {
        const auto answer = cat.say(c.say);
        // The meter reading is not fixed, so only its shape is checked: the prefix, three digits
        // and the semicolon, seven characters in all.
        if (std::string_view(c.say) == "SM0;") EXPECT_TRUE(answer.starts_with("SM0") && answer.size() == 7) << answer;
        else EXPECT_EQ(answer, c.answer) << c.say;
    }
}

TEST(Cat, EachModelItsIdentityDigitsAndCommandSet) {
    struct Case {
        const char* model;
        const char* say;
        const char* answer;
    };
    for (const auto& c : {
             Case{"ft991", "ID;", "ID0570;"},        Case{"ft991a", "ID;", "ID0670;"},
             Case{"ft710", "ID;", "ID0800;"},        Case{"ftdx3000", "ID;", "ID0462;"},
             Case{"ftdx3000", "FA;", "FA14074000;"}, Case{"ftdx3000", "FA014074000;", "?;"},
             Case{"ftdx3000", "ST;", "?;"},          Case{"ftdx3000", "FT3;FT;", "FT1;"},
             Case{"ftdx3000", "RT1;RT;", "RT1;"},    Case{"ftdx3000", "RA03;RA0;", "RA03;"},
             Case{"ft710", "FT;", "?;"},             Case{"ft710", "ST1;ST;", "ST1;"},
             Case{"ft710", "RT01;RT0;", "RT01;"},    Case{"ft710", "RT;", "?;"},
             Case{"ft710", "MD0E;", "?;"},           Case{"ft991", "MD0E;MD0;", "MD0E;"},
             Case{"ft991", "EX032;", "EX0321;"},     Case{"ft991", "EX0322;EX032;", "EX0322;"},
             Case{"ftdx3000", "EX038;", "EX0381;"},  Case{"ft710", "RM5;", "RM5000000;"},
             Case{"ft991a", "RM5;", "RM5000;"},      Case{"ft991a", "RM2;", "?;"},
         }) {
        // Every case gets a fresh radio, so nothing set in one row is seen in the next. The same
        // command can be good on one model and refused on another: the FTDX3000 takes eight
        // frequency digits and refuses nine, and the FT-710 wants RT01 where the others use RT1.
        Cat cat(c.model);
        EXPECT_EQ(cat.say(c.say), c.answer) << c.model << " " << c.say;
    }
}

TEST(Cat, ForcedRejectionsComeOnTopOfTheModels) {
    Cat cat("ft991a", {"FA", "RM"});
    // A rejected prefix is refused for reading and setting alike, and the commands after it in the
    // same text are still carried out. RM5 would be answered by this model without the list.
    EXPECT_EQ(cat.say("FA;FA014000000;RM5;MD0;"), "?;?;?;MD02;");
}

TEST(Cat, TransmittingMovesTheMetersAndStaysInTheBands) {
    Cat cat("ft991a");
    EXPECT_EQ(cat.say("RM5;"), "RM5000;");
    // The mode is set to CW first, where keying the transmitter gives a carrier without any audio.
    EXPECT_EQ(cat.say("MD03;TX1;TX;"), "TX1;");
    const auto po = cat.say("RM5;");
    // The three digits after "RM5" are the reading, which was 000 before transmitting.
    EXPECT_GT(std::stoi(po.substr(3, 3)), 100) << po;
    // TX1 at 15 MHz has no effect, so the reading stays at receive.
    EXPECT_EQ(cat.say("TX0;FA015000000;TX1;TX;"), "TX0;") << "no transmitting outside the amateur bands";
}

TEST(Cat, ModesMapToTheRadioAndBack) {
    Cat cat("ft991a");
    // Every code goes there and back twice: once through the engine's commands and once through
    // the two conversion functions on a fresh VFO. A mode that shared its radio setting with
    // another would come back under the wrong code.
    for (char code : std::string_view("123456789ABCDE")) {
        EXPECT_EQ(cat.say(std::string("MD0") + code + ";MD0;"), std::string("MD0") + code + ";");
        Vfo vfo;
        applyCatMode(vfo, code);
        EXPECT_EQ(catModeOf(vfo), code);
    }
    // The operator's front panel speaks CI-V modes; CAT reads them in its own codes.
    EXPECT_FALSE(applyControl(cat.engine, "m RTTY-R"));
    EXPECT_EQ(cat.say("MD0;"), "MD09;");
}

TEST(Cat, AutoInformationReportsWhatTheOperatorChanges) {
    Cat cat("ft991a");
    EXPECT_FALSE(applyControl(cat.engine, "f 7074000"));
    // The change made while reports are off is not kept for later: it does not turn up in the poll
    // after AI1 either.
    EXPECT_TRUE(cat.engine.poll().empty()) << "auto information is off at power-on";
    EXPECT_EQ(cat.say("AI1;AI;"), "AI1;");
    EXPECT_FALSE(applyControl(cat.engine, "f 7075000"));
    EXPECT_FALSE(applyControl(cat.engine, "m CW"));
    const auto out = cat.engine.poll();
    // Both changes are reported in one go, frequency first, each in the form of a read answer.
    EXPECT_EQ(std::string(out.begin(), out.end()), "FA007075000;MD03;");
    EXPECT_EQ(cat.say("FA007076000;"), "") << "its own changes the controller knows";
    // What the controller sets over the port is not reported back to it, neither in the answer nor
    // in the next poll.
    EXPECT_TRUE(cat.engine.poll().empty());
}

TEST(Cat, AsleepItWakesOnDummyDataAndObeysPs1BetweenOneAndTwoSecondsLater) {
    struct Case {
        Millis gap;  // between the wake-up data and the second PS1;
        bool on;
    };
    // The second PS1 works at 1200 ms and still at 2000 ms after the wake-up data. At 300 ms it is
    // too early and at 4000 ms too late.
    for (const auto& c : {Case{300ms, false}, Case{1200ms, true}, Case{2000ms, true}, Case{4000ms, false}}) {
        Cat cat("ft991a");
        EXPECT_EQ(cat.say("PS0;"), "");
        EXPECT_EQ(cat.say("FA;PS;"), "") << "asleep it says nothing";
        // Longer than the 4 s gap that already fails, so the bytes sent above cannot pass for the
        // wake-up data.
        cat.clock.advance(5s);
        // This first PS1 only wakes the port; any bytes would do. The one after the gap is the
        // command itself.
        EXPECT_EQ(cat.say("PS1;"), "");
        cat.clock.advance(c.gap);
        EXPECT_EQ(cat.say("PS1;"), "");
        // Silent in every case: the radio is either still off or within its boot delay.
        EXPECT_EQ(cat.say("ID;"), "") << "booting";
        cat.clock.advance(1100ms);
        EXPECT_EQ(cat.say("ID;"), c.on ? "ID0670;" : "") << c.gap.count() << " ms";
    }
}

TEST(Cat, TransmitModeAndPowerChangesGiveStatusLines) {
    Cat cat("ft991a");
    // The starting state must give no lines, or every run would begin with changes nobody made.
    EXPECT_EQ(cat.engine.radio().takeStatus(), std::vector<std::string>{}) << "the state the radio starts in";
    // takeStatus empties the list, so each row sees only the lines its own command caused, and a
    // plain read such as TX gives none. The power line uses the 0 to 255 scale: 10 of 100 is 25.5,
    // cut to 25.
    for (const auto& [say, lines] : std::vector<std::pair<const char*, std::vector<std::string>>>{
             {"MD0C;", {"rigsim: mode USB-D FIL1"}},
             {"PC010;", {"rigsim: power 25"}},
             {"TX1;", {"rigsim: tx on"}},
             {"TX;", {}},
             {"TX0;", {"rigsim: tx off"}},
         }) {
        cat.say(say);
        EXPECT_EQ(cat.engine.radio().takeStatus(), lines) << say;
    }
}

}  // namespace
}  // namespace rigsim::test
