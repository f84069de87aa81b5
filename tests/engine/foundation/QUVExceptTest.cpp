#include <gtest/gtest.h>

#include "QUVExcept.h"

TEST(EQUVException, MessageForms) {
    struct Case {
        const char* name;
        EQUVException e;
        std::int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"create five digits", EQUVException(30445, "Cannot open database because incorrect password"), 30445,
         "Cannot open database because incorrect password - Native error: 30445"},
        {"create four digits zero-padded", EQUVException(2011, "Syntax"), 2011, "Syntax - Native error: 02011"},
        {"fmt five digits", EQUVException(30445, "%s", {"Cannot open"}), 30445, "Cannot open - Native error: 30445"},
        {"fmt four digits blank-padded", EQUVException(2156, "Bad %s", {"token"}), 2156, "Bad token - Native error:  2156"},
        {"fmt 64-bit argument", EQUVException(30004, "Memory limit exceeded (Limit = %d bytes)", {std::int64_t(5000000000LL)}),
         30004, "Memory limit exceeded (Limit = 5000000000 bytes) - Native error: 30004"},
        {"fmt too few arguments", EQUVException(30004, "Memory limit exceeded (Limit = %d bytes)", {}), 30004,
         "Memory limit exceeded (Limit = %d bytes) Arguments are invalid! - Native error: 30004"},
        {"fmt wrong argument type", EQUVException(10001, "Size %d", {"x"}), 10001,
         "Size %d Arguments are invalid! - Native error: 10001"},
        {"static constructors", EQUVException::CreateFmt(30001, "%d", {7}), 30001, "7 - Native error: 30001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.code, c.e.NativeError) << c.name;
        EXPECT_EQ(c.text, c.e.Message) << c.name;
        EXPECT_STREQ(c.text.c_str(), c.e.what()) << c.name;
    }
}

TEST(EQUVException, CaughtAsRuntimeException) {
    try {
        throw EQUVException::Create(20001, "x");
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(20001, dynamic_cast<const EQUVException&>(e).NativeError);
    }
}
