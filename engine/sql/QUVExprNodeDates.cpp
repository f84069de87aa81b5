// Date and time nodes: the current date and time, TODATE, TOSTRING and
// EXTRACT; and the test that tells an evaluated DEFAULT from a constant one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>

#include "DateTime.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"

// ---- the clock --------------------------------------------------------------------

namespace {

// Reads the clock once and builds the value from two parts of that reading: the local calendar
// fields, which stop at whole seconds, and the milliseconds left over.
double SystemDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The remainder can be negative where to_time_t rounds up, so the call below raises it to 0.
    // It also cuts tm_sec to 59, since a leap second may be reported as 60.
    const auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
    const int msec = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() % 1000);
    return rtl::EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               std::min(local.tm_sec, 59), std::max(msec, 0));
}

// Null selects the system clock. The pointer is atomic because it may be replaced while another
// thread evaluates a node.
std::atomic<double (*)()> currentDateTimeSource{nullptr};

} // namespace

double QUVCurrentDateTime() {
    // Loaded once, so the pointer tested is the one called even if it is replaced in between.
    double (*source)() = currentDateTimeSource.load();
    return source ? source() : SystemDateTime();
}

void QUVSetCurrentDateTimeSource(double (*source)()) { currentDateTimeSource.store(source); }

// ---- TQUVExprNodeDateFunction ---------------------------------------------------------

TQUVExprNodeDateFunction::TQUVExprNodeDateFunction(std::uint8_t operatorCode, TQUVExprNodePtr operand,
                                                   std::string_view formatText)
    : TQUVExprNode(operatorCode) {
    // The current date and time functions read no operand and may be built without one; the other
    // operators read Child(0).
    if (operand) AddChild(std::move(operand));
    // GetValue, GetDataType and GetDataSize use Formater for these two operators without testing
    // it, so it must exist from construction on.
    if (operatorCode == QUVOpToDate || operatorCode == QUVOpToString)
        Formater = std::make_unique<TDateFormater>(formatText);
}

std::unique_ptr<TQUVExprNodeDateFunction> TQUVExprNodeDateFunction::CreateExtract(std::uint8_t datePart,
                                                                                  TQUVExprNodePtr operand) {
    // The constructor takes no date part, so an EXTRACT node gets it here, before anyone can
    // evaluate it.
    auto node = std::make_unique<TQUVExprNodeDateFunction>(QUVOpExtract, std::move(operand));
    node->DatePart = datePart;
    return node;
}

TQUVVariant& TQUVExprNodeDateFunction::GetValue() {
    switch (OperatorCode) {
    case QUVOpCurrentTimestamp:
        Result.Clear(bdtDateTime);
        Result.SetAsDateTime(QUVCurrentDateTime());
        break;
    case QUVOpCurrentDate:
        Result.Clear(bdtDate);
        Result.SetAsDate(QUVCurrentDateTime());
        break;
    case QUVOpCurrentTime: {
        const double now = QUVCurrentDateTime();
        Result.Clear(bdtTime);
        // Keeps the fraction of the day only: 45000.75 becomes 0.75, which is 18:00.
        Result.SetAsTime(now - std::trunc(now));
        break;
    }
    case QUVOpToDate: {
        // Typed before the operand is looked at, so that Null text leaves a Null DATETIME. The
        // last branch below relies on this type too.
        Result.Clear(bdtDateTime);
        const TQUVVariant& text = Child(0).GetValue();
        if (text.IsNull()) break;
        const double value = Formater->ParseText(text.GetAsString());
        // The type follows the parsed value, not the format: text that spells out midnight also
        // ends as a DATE, because that test comes first.
        const rtl::TTimeStamp stamp = rtl::DateTimeToTimeStamp(value);
        // Text without a time of day is a DATE; a time without a date a TIME.
        if (stamp.Time == 0) {
            Result.Clear(bdtDate);
            Result.SetAsDate(value);
        } else if (stamp.Date == rtl::DateDelta) {
            Result.Clear(bdtTime);
            Result.SetAsTime(value);
        } else {
            Result.SetAsDateTime(value);
        }
        break;
    }
    case QUVOpToString: {
        Result.Clear(bdtString);
        const TQUVVariant& value = Child(0).GetValue();
        if (value.IsNull()) break;
        // A TIME (a timestamp without a date part) is a time of day alone.
        const TQUVTimeStamp stamp = value.GetAsTimeStamp();
        Result.SetAsString(stamp.Date == QUVEmptyDate ? Formater->FormatTimeOfDay(stamp.Time)
                                                      : Formater->FormatValue(QUVTimeStampToDateTime(stamp)));
        break;
    }
    case QUVOpExtract: {
        Result.Clear(bdtWord);
        const TQUVVariant& value = Child(0).GetValue();
        if (value.IsNull()) break;
        // Slots 0 to 2 hold year, month and day, 3 to 5 hour, minute and second. DatePart is the
        // index, so its numbering must keep this order; only the half needed is decoded.
        int parts[6] = {};
        if (DatePart >= QUVDatePartHour) {
            int msec = 0;
            rtl::DecodeTime(value.GetAsTime(), parts[3], parts[4], parts[5], msec);
        } else {
            rtl::DecodeDate(value.GetAsDate(), parts[0], parts[1], parts[2]);
        }
        // The limit keeps the index inside the array: a DatePart of 9 would read slot 5.
        Result.SetAsWord(static_cast<std::uint16_t>(parts[std::min<std::uint8_t>(DatePart, 5)]));
        break;
    }
    default: QUVRaiseSQLError(QUVErrDateUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
    return Result;
}

QUVAdvancedDataType TQUVExprNodeDateFunction::GetDataType() {
    switch (OperatorCode) {
    case QUVOpCurrentTimestamp: return adtDateTime;
    case QUVOpCurrentDate: return adtDate;
    case QUVOpCurrentTime: return adtTime;
    // Declared from the format, since no text has been parsed at this point.
    case QUVOpToDate: return Formater->ValueKind();
    case QUVOpToString: return adtString;
    case QUVOpExtract: return adtWord;
    default: QUVRaiseSQLError(QUVErrDateTypeUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
}

std::int32_t TQUVExprNodeDateFunction::GetDataSize() {
    return OperatorCode == QUVOpToString ? Formater->MaxLength() : 0;
}

// ---- default values ----------------------------------------------------------------------

bool QUVDefaultValueIsExpression(const TQUVVariant& value) {
    if (value.IsNull() || !value.IsString()) return false;
    const std::string text = value.GetAsString();
    if (text.empty()) return false;
    TQUVSQLExpression expression;
    // Text that does not parse, or that refers to a field, counts as a constant.
    if (!expression.ParseText(text) || expression.HasFieldReference()) return false;
    try {
        const TQUVVariant* result = expression.GetValue(true);
        // An expression is text that evaluates to something else: 2+3 gives 5 and qualifies, 42
        // gives 42 and does not. A Null result compares as empty text and so always differs here.
        return result && (result->IsNull() ? std::string() : result->GetAsString()) != text;
    } catch (const std::exception&) {
        // Text that parses but fails to evaluate is kept as a constant.
        return false;
    }
}
