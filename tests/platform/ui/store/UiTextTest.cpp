/*
 * Checks the conversion between Windows-1252 bytes and QString in both directions, and the
 * messages given for characters that the code page lacks.
 */
#include "UiText.h"

#include <gtest/gtest.h>

#include "RtlExcept.h"

namespace {

TEST(UiText, EveryWindows1252ByteSurvivesTheRoundTrip) {
    std::string all;
    // Byte 0 is left out, so byte b sits at index b - 1. The five bytes to which Windows-1252
    // assigns no character must survive as well.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString shown = ui::ToQString(all);
    ASSERT_EQ(shown.size(), 255);
    EXPECT_EQ(shown.at(0x80 - 1), QChar(0x20AC)); // euro sign
    EXPECT_EQ(shown.at(0xE9 - 1), QChar(0xE9));
    auto back = ui::ToAnsi(shown);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(UiText, ACharacterTheCodePageCannotHoldIsRefusedByName) {
    QString message;
    EXPECT_FALSE(ui::ToAnsi(QStringLiteral("ab\u0101c"), &message).has_value());
    // Positions count from 1: the character at index 2 is at position 3.
    EXPECT_EQ(message, QStringLiteral("The character '\u0101' (U+0101) at position 3 cannot be stored."));

    // A character outside the basic plane is named once, as a whole.
    const QString emoji = QStringLiteral("x") + QString::fromUcs4(U"\U0001F600");
    EXPECT_FALSE(ui::ToAnsi(emoji, &message).has_value());
    EXPECT_TRUE(message.contains(QStringLiteral("(U+1F600) at position 2")));

    try {
        ui::ToAnsiOrRaise(QStringLiteral("ab\u0101c"));
        FAIL() << "no exception";
    } catch (const rtl::EConvertError& e) {
        // The exception's text leaves out the character itself and gives only its code.
        EXPECT_STREQ(e.what(), "The character (U+0101) at position 3 cannot be stored.");
    }
}

} // namespace
