// What the SQL layer gives the storage engine below it: expressions for
// filters, default values and index searches, and the cursor through which
// the storage engine reads a whole table. The engine context creates one
// object of this class when the engine starts and registers it
// (QUVRegisterEngineServices); it withdraws it before the object goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "QUVEngineServices.h"

class TQUVSQLEngineServices : public TQUVEngineServices {
public:
    // Makes the local cursors CreateBoundCursor hands out.
    using TCursorFactory =
        std::function<std::unique_ptr<TQUVCursor>(TQUVBaseSession* session, const std::string& tableName,
                                                  TQUVTableData* tableData)>;

    // An empty TQUVSQLExpression.
    std::unique_ptr<TQUVExpression> CreateExpression() override;
    // Whether the value's text is an expression to evaluate for every new
    // record: it parses whole as a value, neither its root nor a direct
    // operand of it is a field reference, it evaluates (a Null result
    // counts), and the text of its value differs from the text itself. A
    // plain number or word stays a constant. Raises nothing.
    bool IsDefaultValueExpression(const TQUVVariant& value) override;
    // Through the cursor factory; 30520 "Nil pointer occured" while the
    // engine context has set none.
    std::unique_ptr<TQUVCursor> CreateBoundCursor(TQUVBaseSession* session, const std::string& tableName,
                                                  TQUVTableData* tableData) override;

    TCursorFactory CursorFactory;
};
