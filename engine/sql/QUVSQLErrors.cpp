#include "QUVSQLErrors.h"

#include <limits>

#include "QUVExcept.h"
#include "QUVStorageErrors.h"

// The codes the SQL layer shares with the layers below are exactly those it
// lists, each of one kind everywhere.
namespace {
constexpr int SharedWithStorage = QUVSharedCodeCount(QUVSQLErrors, QUVStorageErrors, QUVSQLSharedCodes,
                                                      QUVSQLSharedCodesOfOtherKind);
constexpr int SharedWithFoundation = QUVSharedCodeCount(QUVSQLErrors, QUVFoundationErrors, QUVSQLSharedCodes);
static_assert(SharedWithStorage >= 0 && SharedWithFoundation >= 0 &&
                  SharedWithStorage + SharedWithFoundation == static_cast<int>(std::size(QUVSQLSharedCodes)),
              "a code of the SQL layer's table stands in a table below it unlisted or with another kind");
} // namespace

void QUVRaiseSQLError(const TQUVSQLError& error, std::initializer_list<rtl::FormatArg> args) {
    throw EQUVException(error, args);
}

TQUVIntegerRange QUVIntegerTypeRange(QUVBaseDataType type) {
    switch (type) {
    case bdtShortInt: return {INT8_MIN, INT8_MAX};
    case bdtSmallInt: return {INT16_MIN, INT16_MAX};
    case bdtInteger: return {INT32_MIN, INT32_MAX};
    case bdtByte: return {0, UINT8_MAX};
    case bdtWord: return {0, UINT16_MAX};
    case bdtCardinal: return {0, UINT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
    }
}

void QUVCheckValueRange(std::int64_t value, const std::string& fieldName, TQUVIntegerRange range) {
    if (value < range.Min || value > range.Max)
        QUVRaiseSQLError(QUVErrFieldValueRange,
                         {std::to_string(value), fieldName, std::to_string(range.Min), std::to_string(range.Max)});
}
