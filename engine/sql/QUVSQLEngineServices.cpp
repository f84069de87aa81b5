#include "QUVSQLEngineServices.h"

#include "QUVCursor.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"

std::unique_ptr<TQUVExpression> TQUVSQLEngineServices::CreateExpression() {
    return std::make_unique<TQUVSQLExpression>();
}

bool TQUVSQLEngineServices::IsDefaultValueExpression(const TQUVVariant& value) {
    return QUVDefaultValueIsExpression(value);
}

std::unique_ptr<TQUVCursor> TQUVSQLEngineServices::CreateBoundCursor(TQUVBaseSession* session,
                                                                     const std::string& tableName,
                                                                     TQUVTableData* tableData) {
    if (!CursorFactory) QUVRaiseSQLError(QUVErrNoCursorFactory);
    return CursorFactory(session, tableName, tableData);
}
