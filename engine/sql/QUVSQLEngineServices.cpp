#include "QUVSQLEngineServices.h"

#include "QUVCursor.h"
#include "QUVExpressions.h"
#include "QUVSQLErrors.h"

std::unique_ptr<TQUVExpression> TQUVSQLEngineServices::CreateExpression() {
    return std::make_unique<TQUVSQLExpression>();
}

bool TQUVSQLEngineServices::IsDefaultValueExpression(const TQUVVariant& value) {
    try {
        if (value.IsNull() || !value.IsString()) return false;
        const std::string text = value.GetAsString();
        TQUVSQLExpression expression;
        if (!expression.ParseText(text) || expression.HasFieldReference()) return false;
        const TQUVVariant* result = expression.GetValue(true);
        if (!result) return false;
        return (result->IsNull() ? std::string() : result->GetAsString()) != text;
    } catch (const std::exception&) {
        // A text that cannot be evaluated is kept as it stands.
        return false;
    }
}

std::unique_ptr<TQUVCursor> TQUVSQLEngineServices::CreateBoundCursor(TQUVBaseSession* session,
                                                                     const std::string& tableName,
                                                                     TQUVTableData* tableData) {
    if (!CursorFactory) QUVRaiseSQLError(QUVErrNoCursorFactory);
    return CursorFactory(session, tableName, tableData);
}
