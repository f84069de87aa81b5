// How LASTAUTOINC opens its table: a read-only table component on the
// database of that name ("MEMORY" when asked), reached through the
// statement's session and database component inside a statement and in the
// default session outside one, open until the expression lets it go. The
// engine context registers the opener.
#pragma once

#include <memory>
#include <string>

#include "QUVExpressions.h"

class TQUVReadOnlyTableOpener : public TQUVTableOpener {
public:
    // Opens the table: the table component's errors when the database or
    // the table cannot be opened.
    std::unique_ptr<TQUVAutoincTable> OpenReadOnlyTable(TQUVQuery* query, const std::string& databaseName,
                                                        const std::string& tableName, bool inMemory) override;
};
