// The start-up password's stored form.
#include "StartupPassword.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

TEST(StartupPassword, HashChecksTheRightPasswordOnly)
{
    // The second argument is the iteration count, kept low here so that the checks run quickly.
    const std::string stored = HashStartupPassword("Gate'42", 1000);
    EXPECT_TRUE(IsStartupPasswordHash(stored));
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$", 0), 0u);
    // After the prefix come 32 characters of salt, a "$" and 64 hex digits, the length of a
    // SHA-256 value.
    EXPECT_EQ(stored.size(), std::string("pbkdf2-sha256$1000$").size() + 32 + 1 + 64);
    EXPECT_TRUE(CheckStartupPassword("Gate'42", stored));
    for (const char* wrong : {"gate'42", "Gate'4", "Gate'42 ", ""})
        EXPECT_FALSE(CheckStartupPassword(wrong, stored)) << wrong;
    // A fresh salt every time.
    EXPECT_NE(HashStartupPassword("Gate'42", 1000), stored);
}

TEST(StartupPassword, TheDefaultCostIsTheStoredOne)
{
    const std::string stored = HashStartupPassword("secret");
    // The count is written into the stored text, so a hash can still be checked after the default
    // has changed.
    EXPECT_EQ(stored.rfind("pbkdf2-sha256$" + std::to_string(StartupPasswordIterations) + "$", 0), 0u);
    EXPECT_TRUE(CheckStartupPassword("secret", stored));
}

TEST(StartupPassword, AnOlderFilesClearTextStillChecks)
{
    EXPECT_FALSE(IsStartupPasswordHash("Sesame"));
    EXPECT_TRUE(CheckStartupPassword("Sesame", "Sesame"));
    EXPECT_FALSE(CheckStartupPassword("sesame", "Sesame"));
    // An empty stored text does not match a typed password.
    EXPECT_FALSE(CheckStartupPassword("Sesame", ""));
}

TEST(StartupPassword, AMalformedHashMatchesNothingAndCostsNothing)
{
    const std::string good = HashStartupPassword("x", 1000);
    // The prefix with its count is 19 characters long, so the salt fills positions 19 to 50, a "$"
    // stands at 51 and the hash starts at 52.
    const std::string salt = good.substr(19, 32), hash = good.substr(52);
    const auto started = std::chrono::steady_clock::now();
    // Each text breaks one rule: parts missing, a count of zero, negative, huge or not plain
    // digits, a salt too short, a hash too long or not hex.
    for (const std::string& stored :
         {std::string("pbkdf2-sha256$"), "pbkdf2-sha256$1000$" + salt, "pbkdf2-sha256$0$" + salt + "$" + hash,
          "pbkdf2-sha256$-5$" + salt + "$" + hash, "pbkdf2-sha256$4000000000$" + salt + "$" + hash,
          "pbkdf2-sha256$1000$" + salt.substr(2) + "$" + hash, "pbkdf2-sha256$1000$" + salt + "$" + hash + "00",
          "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(0, 62) + "zz", "pbkdf2-sha256$1e3$" + salt + "$" + hash}) {
        EXPECT_TRUE(IsStartupPasswordHash(stored));
        EXPECT_FALSE(CheckStartupPassword("x", stored)) << stored;
        // A hash is never taken for an older file's clear text.
        EXPECT_FALSE(CheckStartupPassword(stored, stored)) << stored;
    }
    // Running four thousand million iterations would take far longer, so this shows that the count
    // is refused before any hashing.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(StartupPassword, SameSecretComparesWholeTexts)
{
    EXPECT_TRUE(SameSecret("KQLumbo74", "KQLumbo74"));
    EXPECT_FALSE(SameSecret("KQLumbo74", "KQLumbo7"));
    EXPECT_FALSE(SameSecret("KQLumbo74", "kQLumbo74"));
    EXPECT_TRUE(SameSecret("", ""));
}

} // namespace
