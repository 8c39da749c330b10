#include "shop/password.h"

#include <gtest/gtest.h>

namespace {
constexpr int kFast = 1000; // tests need no slow hashes
}

TEST(PasswordTest, HashMatchesOnlyItsPassword)
{
    const std::string stored = hashPassword("1234", kFast);
    // Never the password itself: asked of one with letters no hex digit has, since a random salt in hex holds
    // "1234" one time in a few hundred.
    EXPECT_EQ(hashPassword("xyzzy", kFast).find("xyzzy"), std::string::npos);
    EXPECT_TRUE(checkPassword("1234", stored));
    EXPECT_FALSE(checkPassword("1235", stored));
    EXPECT_FALSE(checkPassword("", stored));
    EXPECT_FALSE(checkPassword("12345", stored));
}

TEST(PasswordTest, SaltMakesEachHashDifferent)
{
    EXPECT_NE(hashPassword("same", kFast), hashPassword("same", kFast));
}

TEST(PasswordTest, EmptyPasswordHashesAndMatches)
{
    const std::string stored = hashPassword("", kFast);
    EXPECT_TRUE(checkPassword("", stored));
    EXPECT_FALSE(checkPassword(" ", stored));
}

TEST(PasswordTest, Big5PasswordBytes)
{
    const std::string big5 = "\xB3\x5C\xA5\x5C"; // two characters whose second bytes are backslashes
    const std::string stored = hashPassword(big5, kFast);
    EXPECT_TRUE(checkPassword(big5, stored));
    EXPECT_FALSE(checkPassword("\xB3\x5C", stored));
}

TEST(PasswordTest, PlainPasswordsFromBeforeHashingStillLogInAndAskForAHash)
{
    struct Case
    {
        const char* stored;
        const char* typed;
        bool matches;
    };
    const Case cases[] = {
        {"", "", true},
        {"", "x", false},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"abc", "ABC", false},
        {"$pbkdf2-sha256$broken", "$pbkdf2-sha256$broken", true}, // not a hash of ours: plain text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(checkPassword(c.typed, c.stored), c.matches);
        EXPECT_TRUE(needsRehash(c.stored));
    }
    EXPECT_FALSE(needsRehash(hashPassword("x")));
    EXPECT_TRUE(needsRehash(hashPassword("x", kFast)));
}
