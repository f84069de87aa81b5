#include "QUVSQLErrors.h"

#include "QUVExcept.h"

void QUVRaiseSQLError(const TQUVSQLError& error, std::initializer_list<rtl::FormatArg> args) {
    if (args.size() == 0) throw EQUVException(error.Code, error.Format);
    throw EQUVException(error.Code, error.Format, args);
}
