// The engine as SQL-layer tests start it: one engine context per test with
// dialogs answered by script, a temporary folder for database files, and a
// data module (a plain owner component) for the test's database components,
// freed before the context. Database files are made through the database
// component itself.
//
// Rows are written and read through the engine's local cursor on a database
// component's connection (LocalCursor); a table of "MEMORY" is made the same
// way (CreateMemoryTable).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Component.h"
#include "DBError.h"
#include "QUVDatabase.h"
#include "QUVDiskDatabaseData.h"
#include "QUVEngineDialogs.h"
#include "QUVLocalEngine.h"
#include "QUVMain.h"
#include "QUVMemEngine.h"
#include "LocalCursorSupport.h"
#include "TableDefinitions.h"
#include "TempDir.h"

// The message of the dataset framework's database error `f` raised; "no
// error" when it raised none.
inline std::string DatabaseErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const db::EDatabaseError& e) {
        return e.Message;
    }
    return "no error";
}

// How many database data objects the process has open.
inline std::size_t ListedDatabaseCount() { return QUVDatabaseDataList().Items().size(); }

// Answers the engine's dialogs from queues and logs every call as
// "password", "confirm: <text>", "inform: <text>" or "warn: <text>". A
// question without a queued answer fails the test and is answered as the
// headless dialogs would.
class TScriptedEngineDialogs : public TQUVEngineDialogs {
public:
    std::optional<std::string> AskPassword(const std::string&) override {
        Calls.push_back("password");
        if (Passwords.empty()) {
            ADD_FAILURE() << "unexpected password prompt";
            return std::nullopt;
        }
        std::optional<std::string> answer = Passwords.front();
        Passwords.pop_front();
        return answer;
    }
    bool Confirm(const std::string& message) override {
        Calls.push_back("confirm: " + message);
        if (Confirmations.empty()) {
            ADD_FAILURE() << "unexpected question: " << message;
            return false;
        }
        const bool answer = Confirmations.front();
        Confirmations.pop_front();
        return answer;
    }
    void Inform(const std::string& message) override { Calls.push_back("inform: " + message); }
    void Warn(const std::string& message) override { Calls.push_back("warn: " + message); }
    std::unique_ptr<TQUVWaitDialog> CreateWaitDialog() override { return TQUVHeadlessEngineDialogs().CreateWaitDialog(); }

    // None: the user cancelled.
    std::deque<std::optional<std::string>> Passwords;
    std::deque<bool> Confirmations;
    std::vector<std::string> Calls;
};

// A dataset as a database component sees it: it records its name in `log`
// when it is disconnected, and leaves its database then.
class TRecordingDataSet : public TQUVSessionDataSet {
public:
    TRecordingDataSet(std::string name, std::vector<std::string>& log, bool query = false)
        : name_(std::move(name)), log_(log), query_(query) {}
    ~TRecordingDataSet() override {
        if (Database) Database->DetachDataSet(this);
    }

    void Attach(TQUVDatabase& database) {
        Database = &database;
        database.AttachDataSet(this);
    }
    const std::string& GetSessionName() const override { return SessionName; }
    void SetSessionName(const std::string& name) override { SessionName = name; }
    void AssignSessionName(const std::string& name) override { SessionName = name; }
    bool IsQuery() const override { return query_; }
    void Disconnect() override {
        log_.push_back(name_);
        if (Database) Database->DetachDataSet(this);
        Database = nullptr;
    }

    TQUVDatabase* Database = nullptr;
    std::string SessionName;

private:
    std::string name_;
    std::vector<std::string>& log_;
    bool query_;
};

class TEngineFixture : public ::testing::Test {
protected:
    TEngineFixture() {
        auto dialogs = std::make_unique<TScriptedEngineDialogs>();
        Dialogs = dialogs.get();
        Context.SetDialogs(std::move(dialogs));
    }
    ~TEngineFixture() override { Module.reset(); }

    // A database component on the data module, not yet open.
    TQUVDatabase& NewDatabase(const std::string& databaseName, const std::string& fileName,
                              const std::string& password = "") {
        auto* database = new TQUVDatabase(Module.get());
        database->SetDatabaseName(databaseName);
        database->SetDatabaseFileName(fileName);
        database->Password = password;
        return *database;
    }

    // Creates database file `name` in the test folder through a database
    // component (freed again); returns its path.
    std::string CreateDatabaseFile(const std::string& name, const std::string& password = "",
                                   std::int32_t maxConnections = 500) {
        const std::string path = Folder.Path(name);
        TQUVDatabase creator(nullptr);
        creator.SetDatabaseName("Creator_" + std::to_string(++created_));
        creator.SetDatabaseFileName(path);
        creator.Password = password;
        creator.MaxConnections = maxConnections;
        creator.CreateDatabase();
        return path;
    }

    // A local cursor on table `tableName` through the open database's connection.
    static std::unique_ptr<TTestLocalCursor> LocalCursor(TQUVDatabase& database, const std::string& tableName) {
        TQUVLocalSession* connection = database.Connection();
        if (!connection) throw std::logic_error("the database is not connected");
        return std::make_unique<TTestLocalCursor>(*connection, tableName);
    }

    // Table `tableName` of INTEGER field "ID" and STRING(20) field "Name".
    static void CreateTable(TQUVDatabase& database, const std::string& tableName) {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "Name", adtString, 20);
        fields.CalculateFieldOffsets();
        LocalCursor(database, tableName)->CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    }

    // A table of one INTEGER field in "MEMORY", made for `session`.
    static void CreateMemoryTable(TQUVBaseSession& session, const std::string& tableName) {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        fields.CalculateFieldOffsets();
        TTestLocalCursor(session, tableName).CreateTable(fields, TQUVIndexDefs(), TQUVConstraintDefs());
    }

    TTempDir Folder;
    TQUVEngineContext Context;
    TScriptedEngineDialogs* Dialogs = nullptr;
    // The owner of the test's components; freed before the context.
    std::unique_ptr<db::TComponent> Module = std::make_unique<db::TComponent>();

private:
    std::int32_t created_ = 0;
};
