#include "QUVSQLErrors.h"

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
