// The statement kinds the processor builds, by the words a command starts
// with. A row without a maker is a kind this engine does not run: its words
// are checked, then the command is refused as one starting with an unknown
// word.
#include "QUVSQLProcessor.h"

const std::vector<TQUVStatementKind>& QUVStatementKinds() {
    static const std::vector<TQUVStatementKind> kinds{
        {QUVKeywordSelect, QUVNoKeywordId, &QUVStatementFactory<TQUVSQLUnion>},
        {QUVKeywordInsert, QUVNoKeywordId, nullptr},
        {QUVKeywordUpdate, QUVNoKeywordId, nullptr},
        {QUVKeywordDelete, QUVNoKeywordId, nullptr},
        {QUVKeywordTruncate, QUVNoKeywordId, nullptr},
        {QUVKeywordCreate, QUVKeywordTable, nullptr},
        {QUVKeywordCreate, QUVKeywordUnique, nullptr},
        {QUVKeywordCreate, QUVKeywordIndex, nullptr},
        {QUVKeywordDrop, QUVKeywordTable, nullptr},
        {QUVKeywordDrop, QUVKeywordIndex, nullptr},
        {QUVKeywordAlter, QUVKeywordTable, nullptr},
        {QUVKeywordRename, QUVKeywordTable, nullptr},
        {QUVKeywordStart, QUVNoKeywordId, nullptr},
        {QUVKeywordCommit, QUVNoKeywordId, nullptr},
        {QUVKeywordRollback, QUVNoKeywordId, nullptr},
    };
    return kinds;
}
