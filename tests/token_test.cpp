/*
 * Checks the random hex text and the string comparison behind the token, by results alone.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "host/token.hpp"

namespace kvn {
namespace {

TEST(RandomHex, LowerCaseHexOfTwiceTheLengthAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto t = randomHex(16);
        // Stops the test here on failure, since the lines below dereference the result.
        ASSERT_TRUE(t);
        EXPECT_TRUE(std::regex_match(*t, std::regex("[0-9a-f]{32}"))) << *t;
        seen.insert(*t);
    }
    // The set drops duplicates, so 50 entries mean that no two of the 50 draws were equal.
    EXPECT_EQ(seen.size(), 50u);
    // Zero bytes is a valid request and gives empty text, not an error.
    EXPECT_EQ(randomHex(0).value(), "");
}

TEST(ConstantTimeEqual, Cases) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false},
        {"", "", true},       {"abc", "ABC", false}, {"", "a", false},
    };
    for (auto& c : cases) EXPECT_EQ(constantTimeEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace kvn
