// How LASTAUTOINC opens its table: read-only, through a connection of the
// database of that name in the default session ("MEMORY" when asked), held
// until the table goes. The engine context registers the opener.
#pragma once

#include <memory>
#include <string>

#include "QUVExpressions.h"
#include "QUVLocalEngine.h"
#include "QUVMain.h"

class TQUVDatabase;

// A local cursor that holds its database as a dataset does: the database
// stays open while the cursor lives, and a database that closes first
// closes the cursor's table (its values are then asked in vain).
class TQUVReadOnlyTableCursor : public TQUVLocalCursor, public TQUVSessionDataSet {
public:
    // Opens the database (the session's errors when it cannot be opened)
    // and the table (10028 for a missing in-memory table).
    TQUVReadOnlyTableCursor(const std::string& databaseName, const std::string& tableName, bool inMemory);
    // Closes the table and lets go of the database.
    ~TQUVReadOnlyTableCursor() override;

    const std::string& GetSessionName() const override { return sessionName_; }
    void SetSessionName(const std::string&) override {}
    void AssignSessionName(const std::string&) override {}
    bool IsQuery() const override { return false; }
    void Disconnect() override { Release(false); }

private:
    // Closes the table; the database is closed through the session unless
    // it is closing itself.
    void Release(bool closeDatabase);

    std::string sessionName_;
    TQUVDatabase* database_ = nullptr;
};

class TQUVReadOnlyTableOpener : public TQUVTableOpener {
public:
    std::unique_ptr<TQUVCursor> OpenReadOnlyTable(const std::string& databaseName, const std::string& tableName,
                                                  bool inMemory) override;
};
