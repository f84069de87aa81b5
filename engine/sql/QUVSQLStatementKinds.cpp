// The statement kinds the processor builds, by the words a command starts
// with. A row without a maker is a kind this engine does not run: its words
// are checked, then the command is refused as one starting with an unknown
// word.
#include "QUVSQLProcessor.h"
#include "QUVSQLStatements.h"

const std::vector<TQUVStatementKind>& QUVStatementKinds() {
    static const std::vector<TQUVStatementKind> kinds{
        {QUVKeywordSelect, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLUnion>},
        {QUVKeywordInsert, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLInsert>},
        {QUVKeywordUpdate, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLUpdate>},
        {QUVKeywordDelete, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLDelete>},
        {QUVKeywordTruncate, QUVNoKeywordId, &QUVStatementFactory<TQUVDDLTruncateTable>},
        {QUVKeywordCreate, QUVKeywordTable, &QUVStatementFactory<TQUVDDLCreateTable>},
        {QUVKeywordCreate, QUVKeywordUnique, &QUVStatementFactory<TQUVDDLCreateIndex>},
        {QUVKeywordCreate, QUVKeywordIndex, &QUVStatementFactory<TQUVDDLCreateIndex>},
        {QUVKeywordDrop, QUVKeywordTable, &QUVStatementFactory<TQUVDDLDropTable>},
        {QUVKeywordDrop, QUVKeywordIndex, &QUVStatementFactory<TQUVDDLDropIndex>},
        {QUVKeywordAlter, QUVKeywordTable, &QUVStatementFactory<TQUVDDLAlterTable>},
        {QUVKeywordRename, QUVKeywordTable, &QUVStatementFactory<TQUVDDLRenameTable>},
        {QUVKeywordStart, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLStartTransaction>},
        {QUVKeywordCommit, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLCommit>},
        {QUVKeywordRollback, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLRollback>},
    };
    return kinds;
}
