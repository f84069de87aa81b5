#include "DateBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

#include "DateTime.h"
#include "RtlExcept.h"

namespace ui {

TDateBox::TDateBox(const rtl::TFormatSettings& settings, QWidget* parent) : QDateEdit(parent), settings_(settings) {
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("d/MM/yyyy"));
}

void TDateBox::ReadTwoDigitYear() {
    // The box itself takes only a full year: it would show the year before.
    static const QRegularExpression twoDigitYear(QStringLiteral("^\\s*\\d{1,2}/\\d{1,2}/\\d{2}\\s*$"));
    const QString text = lineEdit()->text();
    if (!twoDigitYear.match(text).hasMatch()) return;
    try {
        const double date = rtl::StrToDate(text.trimmed().toStdString(), settings_);
        int year = 0, month = 0, day = 0;
        rtl::DecodeDate(date, year, month, day);
        lineEdit()->setText(QDate(year, month, day).toString(displayFormat()));
    } catch (const rtl::Exception&) {
        // Not a date: the box shows its date again.
    }
}

void TDateBox::focusOutEvent(QFocusEvent* event) {
    ReadTwoDigitYear();
    QDateEdit::focusOutEvent(event);
}

void TDateBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) ReadTwoDigitYear();
    QDateEdit::keyPressEvent(event);
}

} // namespace ui
