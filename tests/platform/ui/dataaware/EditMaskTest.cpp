#include "EditMask.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

struct TMaskCase {
    const char* Mask;
    QString InputMask;
    QString Value;   // a value's text
    QString Shown;   // laid into the mask, as a masked line edit shows it
    QString Stored;  // what the edit showing it gives back
};

TEST(EditMask, MasksBecomeQtMasksAndValuesFitTheirGroups) {
    const TMaskCase cases[] = {
        {"!99/99/0000;1; ", "00/00/9999; ", "5/03/2009", " 5/03/2009", " 5/03/2009"},
        {"!99/99/00;1; ", "00/00/99; ", "5/03/2009", " 5/03/09", " 5/03/09"},
        {"00 000 000 000;1; ", "99 999 999 999; ", "51 824 753 556", "51 824 753 556", "51 824 753 556"},
        // Runs that do not match the groups go in as typed.
        {"00 000 000 000;1; ", "99 999 999 999; ", "51824753556", "51824753556", "51 824 753 556"},
        {"00-00;0;*", "99-99;*", "12-34", "12-34", "1234"},
        {"\\A99;1;_", "\\A00;_", "7", "A_7", "A_7"},
        {">LL<l", ">AA<a;_", "abc", "abc", "ABc"},
        {"", "", "free text", "free text", "free text"},
    };
    for (const TMaskCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mask) + " / " + c.Value.toStdString());
        const ui::TEditMask mask(QString::fromLatin1(c.Mask));
        EXPECT_EQ(mask.InputMask(), c.InputMask);
        EXPECT_EQ(mask.Fit(c.Value), c.Shown);
        QLineEdit edit;
        edit.setInputMask(mask.InputMask());
        edit.setText(mask.Fit(c.Value));
        EXPECT_EQ(mask.Value(edit.displayText()), c.Stored);
    }
}

TEST(EditMask, AMaskLeftBlankHasNoValue) {
    const ui::TEditMask date(QStringLiteral("!99/99/0000;1; "));
    EXPECT_TRUE(date.SaveLiterals());
    EXPECT_EQ(date.Blank(), QLatin1Char(' '));
    EXPECT_EQ(date.Value(QStringLiteral("  /  /    ")), QString());
    EXPECT_EQ(date.Value(QStringLiteral(" 1/  /    ")), QStringLiteral(" 1/  /    "));
    const ui::TEditMask code(QStringLiteral("000;0;_"));
    EXPECT_FALSE(code.SaveLiterals());
    EXPECT_EQ(code.Value(QStringLiteral("___")), QString());
}

} // namespace
