// The engine's dataset as tests drive it: a dataset over one table that
// opens its cursor the way the table component does, logging the
// dataset's events, and a fixture that puts the table on one of the three
// stores (a database file through a database component, "MEMORY" or
// "TEMP") with a second connection that changes rows behind the dataset.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "DataSetEventLog.h"
#include "QUVDataSet.h"
#include "QUVLocalEngine.h"
#include "QUVTempEngine.h"

class TTestTable : public TEventLogging<TQUVDataSet> {
public:
    explicit TTestTable(db::TComponent* owner = nullptr) : TEventLogging<TQUVDataSet>(owner) {}

    std::string TableName;
    // Made current when the cursor opens; empty for natural order.
    std::string IndexName;
    // Set when the cursor is made: a table nobody opened yet is created empty.
    bool CreateIfMissing = false;

    bool GetTableName(std::string& name) const override {
        name = TableName;
        return true;
    }
    // The lookup key buffer in state dsSetKey, as the table's SetKey puts it.
    void EditKey() {
        setKeyBuffer_ = KeyBuffer(kiLookup);
        SetState(db::dsSetKey);
    }
    void EndKey() { SetState(db::dsBrowse); }
    using TQUVDataSet::AcceptFilterRecord;
    using TQUVDataSet::ClearCurrentRange;
    using TQUVDataSet::IndexFieldMap;
    using TQUVDataSet::KeyBuffer;

protected:
    // Its key buffers are made at each open, as the table component's are.
    bool HasKeyBuffers() const override { return true; }
    std::unique_ptr<TQUVCursor> CreateCursor() override {
        auto cursor = std::make_unique<TQUVLocalCursor>();
        cursor->Session = Database()->Connection();
        cursor->TableName = TableName;
        cursor->ReadOnly = ReadOnly;
        cursor->InMemory = InMemory();
        cursor->CreateIfMissing = CreateIfMissing;
        cursor->OpenTable(nullptr, nullptr, nullptr);
        if (!IndexName.empty()) cursor->SetIndexName(IndexName);
        return cursor;
    }


};

class TDataSetFixture : public TEngineFixture {
protected:
    // Makes the store ready; the DatabaseName of datasets on it.
    std::string UseStore(TStoreKind kind, bool multiUser = false) {
        Kind = kind;
        if (kind == TStoreKind::Disk) {
            Path = CreateDatabaseFile("hr.quv");
            Hr = &NewDatabase("HR", Path);
            Hr->MultiUser = multiUser;
            Hr->Open();
            DatabaseName = "HR";
        } else {
            DatabaseName = kind == TStoreKind::Memory ? QUVMemoryDatabaseName : QUVTemporaryDatabaseName;
        }
        if (!Hr) own_ = NewConnection(multiUser);
        return DatabaseName;
    }
    // The connection tables are made through: the database component's, or
    // one of the fixture's own.
    TQUVLocalSession& Connection() { return Hr ? *Hr->Connection() : *own_; }
    // A connection of its own to the same database.
    TQUVLocalSession& Other() {
        if (!other_) other_ = NewConnection(Hr && Hr->MultiUser);
        return *other_;
    }
    // An open cursor on the table through the other connection.
    TTestLocalCursor& OtherCursor(const std::string& table) {
        cursors_.push_back(std::make_unique<TTestLocalCursor>(Other(), table));
        cursors_.back()->Open();
        return *cursors_.back();
    }
    void CreateTable(const std::string& name, TQUVFieldDefs& fields, const TQUVIndexDefs& indexes = TQUVIndexDefs(),
                     const TQUVConstraintDefs& constraints = TQUVConstraintDefs()) {
        fields.CalculateFieldOffsets();
        TTestLocalCursor(Connection(), name).CreateTable(fields, indexes, constraints);
    }
    // A dataset on the store's table, owned by the data module.
    TTestTable& NewTable(const std::string& table, bool open = true) {
        auto* dataSet = new TTestTable(Module.get());
        dataSet->SetDatabaseName(DatabaseName);
        dataSet->TableName = table;
        if (open) dataSet->Open();
        return *dataSet;
    }

    TStoreKind Kind = TStoreKind::Disk;
    std::string DatabaseName;
    std::string Path;
    TQUVDatabase* Hr = nullptr;

    ~TDataSetFixture() override {
        // The module's datasets go before the connections they read through.
        Module.reset();
        cursors_.clear();
        other_.reset();
        own_.reset();
    }

private:
    std::unique_ptr<TQUVLocalSession> NewConnection(bool multiUser) const {
        auto connection = std::make_unique<TQUVLocalSession>();
        connection->MultiUser = multiUser;
        if (Kind == TStoreKind::Disk) {
            connection->DatabaseName = "Other";
            connection->DatabaseFileName = Path;
        } else {
            connection->DatabaseName = DatabaseName;
        }
        connection->SetConnected(true);
        return connection;
    }

    std::unique_ptr<TQUVLocalSession> own_;
    std::unique_ptr<TQUVLocalSession> other_;
    std::vector<std::unique_ptr<TTestLocalCursor>> cursors_;
};

// The message of the engine's dataset error `f` raised; "no error" when none.
template <typename F>
std::string EngineErrorMessage(F f) {
    try {
        f();
    } catch (const EQUVEngineError& e) {
        return e.Message;
    }
    return "no error";
}
