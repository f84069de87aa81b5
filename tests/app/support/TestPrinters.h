// How a failed assertion of the program's tests shows the values it
// compares: Qt's value types and the program's own small types as a user
// would read them ("Harbour Café", 30/11/2026, Key_Return, Yes), never as a
// dump of their bytes. Every test of the program gets these (the build
// includes this header first in each of its files). Each printer sits in
// the namespace of its type, where GoogleTest's lookup finds it.
#pragma once

#include "CalendarStore.h"
#include "CompanyData.h"
#include "DataSet.h"
#include "DocumentConverter.h"
#include "MachineErrors.h"
#include "PackagesSql.h"
#include "StaffData.h"
#include "StaffLifecycle.h"
#include "StaffWizard.h"
#include "UiMessages.h"
#include "WorkProgress.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMetaEnum>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#if __has_include(<QDialog>)
#include <QDialog>
// Guards the QDialog printer below, so the header also compiles in test programs built without
// Qt's widgets.
#define TEST_PRINTERS_WIDGETS 1
#endif

#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>

namespace test_printers {

// Text between double quotes, with line breaks, tabs and other control
// characters shown as escapes.
inline void Quoted(const QString& text, std::ostream* os)
{
    std::string out = "\"";
    for (const QChar c : text) {
        // Quotes and backslashes are escaped too, so that a real line break reads \n while a
        // backslash followed by an n reads \\n.
        switch (c.unicode()) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Control characters without a short escape are shown by number: escape, 0x1B, reads
            // \x1B.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                // Room enough: the value is at most 0x7F, so the escape is four characters and the
                // terminator.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(c.unicode()));
                out += escape;
            } else {
                out += QString(c).toStdString();
            }
        }
    }
    *os << out << '"';
}

// The name a Qt enumeration gives its value ("Key_Return"), else its number.
template <class E>
void EnumName(E value, std::ostream* os)
{
    // Works only for enumerations registered with Qt's meta-object system; fromType refuses others
    // at compile time.
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    // valueToKey gives null for a value without a name, and the enumeration's name with the number
    // is printed instead.
    if (const char* key = meta.valueToKey(static_cast<int>(value)))
        *os << key;
    else
        *os << meta.name() << '(' << static_cast<long long>(value) << ')';
}

// Prints the name at the value's position, so `names` must list the enumerators in order from 0
// without gaps. Nothing ties the array to the enumeration: an enumerator added in the middle
// shifts the names after it until the array is changed as well. With the three names of
// TStaffState, 1 prints Terminated and 3 prints (value 3).
template <class E, std::size_t N>
void Named(E value, const char* const (&names)[N], std::ostream* os)
{
    // A negative value becomes a huge index here, so the one comparison below catches both ends of
    // the range.
    const auto i = static_cast<std::size_t>(value);
    if (i < N)
        *os << names[i];
    else
        *os << "(value " << static_cast<long long>(value) << ")";
}

} // namespace test_printers

// ---- Qt value types --------------------------------------------------------------------

inline void PrintTo(const QString& text, std::ostream* os)
{
    // Without this overload GoogleTest would take a QString for a container and list its
    // characters one by one.
    test_printers::Quoted(text, os);
}

// The code point is added because different characters can look alike: an ordinary space reads " "
// (U+0020), a no-break space (U+00A0).
inline void PrintTo(const QChar& c, std::ostream* os)
{
    test_printers::Quoted(QString(c), os);
    char code[16];
    std::snprintf(code, sizeof code, " (U+%04X)", unsigned(c.unicode()));
    *os << code;
}

inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '{';
    // Two texts read { "a", "b" } and an empty list {}. Each text is quoted, so a comma inside one
    // is not mistaken for the separator.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        *os << (i ? ", " : " ");
        test_printers::Quoted(texts[i], os);
    }
    *os << (texts.isEmpty() ? "}" : " }");
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    // Latin-1 gives one character for each byte, so bytes that are not valid UTF-8 still show up
    // distinctly. An é stored as UTF-8 therefore appears as two characters, in line with the byte
    // count that follows.
    test_printers::Quoted(QString::fromLatin1(bytes), os);
    *os << " (" << bytes.size() << " bytes)";
}

// As the program shows them: d/MM/yyyy, h:mm:ss AM/PM.
inline void PrintTo(const QDate& date, std::ostream* os)
{
    *os << (date.isValid() ? date.toString(QStringLiteral("d/MM/yyyy")).toStdString() : std::string("(no date)"));
}

inline void PrintTo(const QTime& time, std::ostream* os)
{
    if (!time.isValid()) {
        *os << "(no time)";
        return;
    }
    // A fixed locale, so the AM and PM texts do not change with the machine's settings.
    // Milliseconds are printed only when there are some: otherwise 9:00:00 and 9:00:00.250 would
    // look equal in a failed comparison.
    const QLocale english(QLocale::English, QLocale::Australia);
    *os << english.toString(time, time.msec() ? QStringLiteral("h:mm:ss.zzz AP") : QStringLiteral("h:mm:ss AP"))
               .toStdString();
}

inline void PrintTo(const QDateTime& moment, std::ostream* os)
{
    if (!moment.isValid()) {
        *os << "(no date and time)";
        return;
    }
    // Both halves go through the printers above: 1 March 2024 at nine reads 1/03/2024 9:00:00 AM.
    PrintTo(moment.date(), os);
    *os << ' ';
    PrintTo(moment.time(), os);
}

inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << '(' << p.x() << ", " << p.y() << ')';
}

inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << '(' << p.x() << ", " << p.y() << ')';
}

inline void PrintTo(const QSize& s, std::ostream* os)
{
    *os << s.width() << 'x' << s.height();
}

inline void PrintTo(const QSizeF& s, std::ostream* os)
{
    *os << s.width() << 'x' << s.height();
}

// Size first, then the top left corner: QRect(10, 20, 300, 200) reads 300x200 at (10, 20).
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.width() << 'x' << r.height() << " at (" << r.x() << ", " << r.y() << ')';
}

inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << r.width() << 'x' << r.height() << " at (" << r.x() << ", " << r.y() << ')';
}

// The type name comes first, so that variants of different types with the same text can be told
// apart: int 1 against QString "1".
inline void PrintTo(const QVariant& value, std::ostream* os)
{
    // An invalid variant has no type to name, so it is dealt with before typeName is used.
    if (!value.isValid()) {
        *os << "(no value)";
        return;
    }
    *os << value.typeName() << ' ';
    // These types go to their own printers, which add the quotes, escapes and date formats that
    // toString would not.
    switch (value.typeId()) {
    case QMetaType::QString: PrintTo(value.toString(), os); break;
    case QMetaType::QStringList: PrintTo(value.toStringList(), os); break;
    case QMetaType::QByteArray: PrintTo(value.toByteArray(), os); break;
    case QMetaType::QDate: PrintTo(value.toDate(), os); break;
    case QMetaType::QTime: PrintTo(value.toTime(), os); break;
    case QMetaType::QDateTime: PrintTo(value.toDateTime(), os); break;
    default:
        // Tested before the conversion, since a null number would otherwise read as a plain 0. A
        // null of one of the types above does not come here; its own printer shows it.
        if (value.isNull())
            *os << "(null)";
        else if (value.canConvert<QString>())
            *os << value.toString().toStdString();
        else
            *os << "(not printable)";
    }
}

// Keys, check states, alignments and the other enumerations of namespace Qt.
namespace Qt {
// Placed in namespace Qt because GoogleTest finds a printer through the namespace of the value's
// type. The constraint admits only enumerations that QMetaEnum::fromType accepts; without it,
// printing another enumeration of this namespace would fail to compile inside EnumName.
template <class E>
    requires(std::is_enum_v<E> && bool(QtPrivate::IsQEnumHelper<E>::Value))
void PrintTo(const E& value, std::ostream* os)
{
    test_printers::EnumName(value, os);
}
} // namespace Qt

#ifdef TEST_PRINTERS_WIDGETS
// Takes the enumeration only. QDialog::result() returns an int, which prints as a bare number
// unless it is wrapped in TModalResult.
inline void PrintTo(QDialog::DialogCode code, std::ostream* os)
{
    *os << (code == QDialog::Accepted ? "Accepted" : code == QDialog::Rejected ? "Rejected" : "") << " ("
        << static_cast<int>(code) << ')';
}
#endif

// ---- the program's own types -------------------------------------------------------------

namespace db {

inline void PrintTo(TDataSetState state, std::ostream* os)
{
    // Thirteen names for the values 0 to 12, from dsInactive to dsOpening; a new state needs its
    // name at the same position.
    static const char* const names[] = {"dsInactive", "dsBrowse",    "dsEdit",     "dsInsert",
                                        "dsSetKey",   "dsCalcFields", "dsFilter",   "dsNewValue",
                                        "dsOldValue", "dsCurValue",   "dsBlockRead", "dsInternalCalc",
                                        "dsOpening"};
    test_printers::Named(state, names, os);
}

} // namespace db

namespace ui {

inline void PrintTo(TMessageIcon icon, std::ostream* os)
{
    static const char* const names[] = {"None", "Information", "Warning", "Question", "Stop"};
    test_printers::Named(icon, names, os);
}

inline void PrintTo(TMessageButtons buttons, std::ostream* os)
{
    // Shown as the buttons a message offers: value 1 reads OK/Cancel.
    static const char* const names[] = {"OK", "OK/Cancel", "Yes/No", "Yes/No/Cancel"};
    test_printers::Named(buttons, names, os);
}

// A message as the user saw it: its title, its text, icon, buttons and the
// button Enter presses.
inline void PrintTo(const TMessage& message, std::ostream* os)
{
    // A whole message reads, for example, "Delete": "Are you sure?" [Question, OK/Cancel, Enter:
    // OK].
    test_printers::Quoted(message.Caption, os);
    *os << ": ";
    test_printers::Quoted(message.Text, os);
    *os << " [";
    PrintTo(message.Icon, os);
    *os << ", ";
    PrintTo(message.Buttons, os);
    // With mrNone there is no default button to name, and the Enter part is left out.
    if (message.DefaultResult != mrNone)
        *os << ", Enter: " << ButtonCaption(message.DefaultResult).toStdString();
    *os << ']';
}

inline void PrintTo(TRecurrenceKind kind, std::ostream* os)
{
    static const char* const names[] = {"None", "Yearly", "MonthlyNthWeekday"};
    test_printers::Named(kind, names, os);
}

} // namespace ui

// A modal result (a message's answer, a dialog's result code) compared as
// one: EXPECT_EQ(TModalResult(dialog.result()), TModalResult(ui::mrOk))
// then reads "Cancel (2)" against "OK (1)", not 2 against 1.
struct TModalResult {
    // Explicit, so an int does not turn into a modal result unnoticed: both sides of a comparison
    // have to be wrapped.
    explicit TModalResult(int value) : Value(value) {}
    int Value;
    // EXPECT_EQ compares through this; only the number counts, not the caption.
    bool operator==(const TModalResult&) const = default;
};

inline void PrintTo(const TModalResult& result, std::ostream* os)
{
    // mrNone is given its own word without asking ButtonCaption. A value for which ButtonCaption
    // returns an empty text shows ? before its number, so the number can be read in every case.
    const QString caption = result.Value == ui::mrNone ? QStringLiteral("none") : ui::ButtonCaption(result.Value);
    *os << (caption.isEmpty() ? std::string("?") : caption.toStdString()) << " (" << result.Value << ')';
}

// This printer and those after it are in the global namespace, as their types are; inside a
// namespace of their own GoogleTest would not find them and would fall back to its default output.
inline void PrintTo(TStaffState state, std::ostream* os)
{
    static const char* const names[] = {"Current", "Terminated", "Deleted"};
    test_printers::Named(state, names, os);
}

inline void PrintTo(TStaffColumnType type, std::ostream* os)
{
    static const char* const names[] = {"AutoInc", "Char", "VarChar", "Date", "Logical", "Float", "Integer", "Memo"};
    test_printers::Named(type, names, os);
}

inline void PrintTo(TStaffFindLook look, std::ostream* os)
{
    // These texts are not identifiers, so a failure shows wording to read rather than a name to
    // search for in the code.
    static const char* const names[] = {"First Name & Surname", "Surname", "First Name"};
    test_printers::Named(look, names, os);
}

inline void PrintTo(TCompanyField field, std::ostream* os)
{
    static const char* const names[] = {"Name", "ABN"};
    test_printers::Named(field, names, os);
}

inline void PrintTo(TMachineProblem problem, std::ostream* os)
{
    static const char* const names[] = {"None", "DiskFull", "NoRights", "DeviceFailed"};
    test_printers::Named(problem, names, os);
}

inline void PrintTo(TPackageKind kind, std::ostream* os)
{
    static const char* const names[] = {"Industry", "Any"};
    test_printers::Named(kind, names, os);
}

inline void PrintTo(TPackageInstall install, std::ostream* os)
{
    // Cancelled is value 2 here but 1 in TWorkResult and 6 in TConversion::TStatus, so the arrays
    // cannot be shared.
    static const char* const names[] = {"Installed", "AlreadyInstalled", "Cancelled"};
    test_printers::Named(install, names, os);
}

inline void PrintTo(TProgressUnit unit, std::ostream* os)
{
    static const char* const names[] = {"Rows", "Bytes"};
    test_printers::Named(unit, names, os);
}

inline void PrintTo(TWorkResult result, std::ostream* os)
{
    static const char* const names[] = {"Done", "Cancelled"};
    test_printers::Named(result, names, os);
}

inline void PrintTo(TOfferCheckOrder order, std::ostream* os)
{
    static const char* const names[] = {"StartUp", "GettingStarted"};
    test_printers::Named(order, names, os);
}

// The enumeration is nested in TConversion, and lookup uses the namespace around that class, so a
// global function is found.
inline void PrintTo(TConversion::TStatus status, std::ostream* os)
{
    static const char* const names[] = {"Converted", "Unreadable", "Protected", "Missing",
                                        "Stopped",   "Crashed",    "Cancelled"};
    test_printers::Named(status, names, os);
}
