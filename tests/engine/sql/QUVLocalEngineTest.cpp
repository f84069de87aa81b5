#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "EngineError.h"
#include "EngineFixture.h"
#include "QUVTempEngine.h"

namespace {

class LocalSession : public TEngineFixture {
protected:
    static std::unique_ptr<TQUVLocalSession> Connection(const std::string& databaseName, const std::string& file,
                                                        const std::string& password = "") {
        auto connection = std::make_unique<TQUVLocalSession>();
        connection->DatabaseName = databaseName;
        connection->DatabaseFileName = file;
        connection->Password.Password = password;
        return connection;
    }
};

TEST_F(LocalSession, ConnectionsToOneFileShareItsDatabaseDataByFileIdentity) {
    const std::string file = CreateDatabaseFile("staff.quv", "secret");
    std::filesystem::create_directory(Folder.Path("sub"));
    std::filesystem::create_symlink(file, Folder.Path("link.quv"));
    auto first = Connection("DB", file, "secret");
    first->SetConnected(true);
    ASSERT_TRUE(first->GetConnected());
    EXPECT_EQ(first->SessionId, 0);
    EXPECT_EQ(ListedDatabaseCount(), 3u);

    for (const std::string& spelling : {file, Folder.Path("sub/../staff.quv"), Folder.Path("link.quv")}) {
        auto other = Connection("Other", spelling, "secret");
        other->SetConnected(true);
        EXPECT_EQ(other->DatabaseData(), first->DatabaseData()) << spelling;
        EXPECT_EQ(ListedDatabaseCount(), 3u) << spelling;
    }

    // Another file whose name differs only in case is another database.
    const std::string upper = CreateDatabaseFile("STAFF.QUV", "secret");
    auto third = Connection("Upper", upper, "secret");
    third->SetConnected(true);
    EXPECT_NE(third->DatabaseData(), first->DatabaseData());
    EXPECT_EQ(ListedDatabaseCount(), 4u);
    third->SetConnected(false);
    EXPECT_EQ(ListedDatabaseCount(), 3u) << "the last connection to a file frees its database data";
    first->SetConnected(false);
    EXPECT_EQ(ListedDatabaseCount(), 2u);
    EXPECT_EQ(QUVDatabaseDataList().Items()[0], &QUVMemoryDatabase()) << "MEMORY and TEMP stay";
}

TEST_F(LocalSession, AnotherPasswordForAnOpenEncryptedFileIsRefused) {
    const std::string file = CreateDatabaseFile("secret.quv", "Right");
    auto first = Connection("DB", file, "Right");
    first->SetConnected(true);

    for (const char* wrong : {"right", "Wrong", ""}) {
        auto second = Connection("DB2", file, wrong);
        const EQUVException e = CatchEngineError([&] { second->SetConnected(true); });
        EXPECT_EQ(e.NativeError, 20298) << wrong;
        EXPECT_EQ(e.Message, "Database password is invalid. - Native error: 20298");
        second->SetConnected(false);
        EXPECT_EQ(first->DatabaseData()->Sessions.size(), 1u) << wrong;
    }
    EXPECT_FALSE(first->TableExists("Staff")) << "the first connection is still usable";
    EXPECT_EQ(first->Password.Password, "Right");
    EXPECT_EQ(ListedDatabaseCount(), 3u);
}

TEST_F(LocalSession, WrongPasswordOfTheFirstConnectionLeavesNothingBehind) {
    const std::string file = CreateDatabaseFile("secret.quv", "Right");
    auto connection = Connection("DB", file, "Wrong");
    EXPECT_EQ(EngineErrorCode([&] { connection->SetConnected(true); }), 30445);
    connection->SetConnected(false);
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_EQ(ListedDatabaseCount(), 2u);
}

TEST_F(LocalSession, MemoryAndTempAreChosenByTheirExactNames) {
    struct TCase {
        const char* Name;
        TQUVDatabaseData* Expected;
    };
    const TCase cases[] = {{"MEMORY", &QUVMemoryDatabase()}, {"TEMP", &QUVTemporaryDatabase()}};
    for (const TCase& c : cases) {
        auto connection = Connection(c.Name, "");
        connection->SetConnected(true);
        EXPECT_EQ(connection->DatabaseData(), c.Expected) << c.Name;
        connection->SetConnected(false);
        EXPECT_EQ(ListedDatabaseCount(), 2u) << c.Name << " is never freed";
    }
    // In lower case the name is an ordinary file connection.
    const std::string file = CreateDatabaseFile("memory");
    auto lower = Connection("memory", file);
    lower->SetConnected(true);
    EXPECT_NE(dynamic_cast<TQUVDiskDatabaseData*>(lower->DatabaseData()), nullptr);
    EXPECT_EQ(lower->DatabaseData()->DatabaseFileName, file);
    EXPECT_EQ(ListedDatabaseCount(), 3u);
}

TEST_F(LocalSession, CreatingAFileTheProcessHasOpenIsRefused) {
    const std::string file = CreateDatabaseFile("open.quv");
    auto open = Connection("DB", file);
    open->SetConnected(true);
    auto creator = Connection("New", file);
    const EQUVException e = CatchEngineError([&] { creator->CreateDatabase(); });
    EXPECT_EQ(e.NativeError, 20092);
    EXPECT_EQ(e.Message, "Cannot create database. Database is already open - Native error: 20092");
    EXPECT_EQ(ListedDatabaseCount(), 3u);
    EXPECT_FALSE(open->TableExists("Anything")) << "the open file is untouched";

    // A file the process does not have open is written, and nothing stays listed.
    auto fresh = Connection("Fresh", Folder.Path("fresh.quv"));
    fresh->MaxConnections = 9;
    fresh->CreateDatabase();
    EXPECT_EQ(ListedDatabaseCount(), 3u);
    fresh->SetConnected(true);
    EXPECT_EQ(fresh->MaxConnections, 9);
}

TEST_F(LocalSession, CommitAndRollbackNeedATransaction) {
    const std::string file = CreateDatabaseFile("tx.quv");
    auto connection = Connection("DB", file);
    connection->SetConnected(true);
    const std::function<void()> operations[] = {[&] { connection->Commit(false); }, [&] { connection->Rollback(); }};
    for (const auto& operation : operations) {
        const EQUVException e = CatchEngineError(operation);
        EXPECT_EQ(e.NativeError, 20229);
        EXPECT_EQ(e.Message, "Database is not in transaction. Cannot perform operation - Native error: 20229");
    }
    connection->StartTransaction();
    connection->Commit(true);
    EXPECT_FALSE(connection->InTransaction);
    connection->StartTransaction();
    connection->Rollback();
    EXPECT_FALSE(connection->InTransaction);
}

TEST_F(LocalSession, SessionKeysSeparateMultiUserConnectionsToOneFile) {
    const std::string file = CreateDatabaseFile("shared.quv");
    auto keyed = [&](const std::string& key, bool multiUser) {
        auto connection = Connection("DB", file);
        connection->MultiUser = multiUser;
        connection->SessionName = key;
        return connection;
    };
    auto first = keyed("Default", true);
    first->SetConnected(true);
    auto sameKey = keyed("DEFAULT", true);
    sameKey->SetConnected(true);
    EXPECT_EQ(sameKey->DatabaseData(), first->DatabaseData());
    EXPECT_NE(sameKey->SessionId, first->SessionId) << "each multi-user connection has a slot of its own";
    auto otherKey = keyed("Import", true);
    otherKey->SetConnected(true);
    EXPECT_NE(otherKey->DatabaseData(), first->DatabaseData());
    EXPECT_EQ(ListedDatabaseCount(), 4u);

    auto singleUser = keyed("Default", false);
    EXPECT_EQ(EngineErrorCode([&] { singleUser->SetConnected(true); }), 20235);
    singleUser->SetConnected(false);
    EXPECT_EQ(first->DatabaseData()->Sessions.size(), 2u);
}

TEST_F(LocalSession, TheDatabaseFlagBelongsToDiskDatabases) {
    const std::string file = CreateDatabaseFile("flag.quv");
    auto disk = Connection("DB", file);
    disk->SetConnected(true);
    disk->SetDatabaseFlag(1);
    EXPECT_EQ(disk->GetDatabaseFlag(), 1);
    auto memory = Connection("MEMORY", "");
    memory->SetConnected(true);
    memory->SetDatabaseFlag(1);
    EXPECT_EQ(memory->GetDatabaseFlag(), 0);
}

} // namespace
