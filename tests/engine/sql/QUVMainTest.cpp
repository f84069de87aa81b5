#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "DBError.h"
#include "EngineError.h"
#include "EngineFixture.h"
#include "QUVDatabaseData.h"
#include "QUVEngineServices.h"
#include "QUVSQLEngineServices.h"
#include "QUVTempEngine.h"

namespace {

std::vector<TQUVDatabaseData*> ListedDatabases() { return QUVDatabaseDataList().Items(); }

// ---- the engine context ------------------------------------------------------------

TEST(EngineContext, CreatesTheProcessObjectsAndFreesThemAll) {
    // A data module that outlives the engine: its components are left closed
    // and without session, and can still be freed.
    db::TComponent module;
    TTempDir folder;
    {
        TQUVEngineContext context;
        const std::vector<TQUVDatabaseData*> listed = ListedDatabases();
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0], &QUVMemoryDatabase());
        EXPECT_EQ(listed[1], &QUVTemporaryDatabase());
        EXPECT_EQ(QUVMemoryDatabase().DatabaseFileName, "MEMORY");
        EXPECT_EQ(QUVTemporaryDatabase().DatabaseFileName, "TEMP");
        EXPECT_EQ(QUVSessionList().Count(), 1);
        EXPECT_EQ(&QUVDefaultSession(), QUVSessionList().Sessions(0));
        EXPECT_EQ(QUVDefaultSession().SessionName(), "Default");
        EXPECT_TRUE(QUVDefaultSession().IsDefault());
        EXPECT_FALSE(QUVDefaultSession().Active()) << "the engine starts with the first use of a session";
        EXPECT_THROW(TQUVEngineContext(), std::logic_error);

        // Left open on purpose: the context closes and frees all of it.
        auto* owned = new TQUVSession(&module);
        owned->SetSessionName("Owned");
        new TQUVSession();
        auto* moduleDatabase = new TQUVDatabase(&module);
        moduleDatabase->SetSessionName("Owned");
        moduleDatabase->SetDatabaseName("File");
        moduleDatabase->SetDatabaseFileName(folder.Path("module.quv"));
        moduleDatabase->CreateDatabase();
        moduleDatabase->Open();
        auto* database = new TQUVDatabase();
        database->SetDatabaseName("MEMORY");
        database->Temporary = true;
        database->Open();
        ASSERT_TRUE(QUVEngineStarted());
        TQUVDatabase& onDemand = QUVDefaultSession().OpenDatabase("TEMP", nullptr);
        EXPECT_TRUE(onDemand.Connected());
    }
    // The sanitizer's leak check covers what the context allocated.
    EXPECT_TRUE(ListedDatabases().empty());
    ASSERT_EQ(module.ComponentCount(), 1) << "the session list freed the module's session";
    auto* moduleDatabase = dynamic_cast<TQUVDatabase*>(module.Components(0));
    ASSERT_NE(moduleDatabase, nullptr);
    EXPECT_FALSE(moduleDatabase->Connected());
    EXPECT_EQ(moduleDatabase->Session(), nullptr);
    EXPECT_FALSE(QUVEngineStarted());
    EXPECT_EQ(QUVCurrentSessionManager(), nullptr);
    EXPECT_EQ(EngineErrorCode([] { QUVSessionList(); }), 20007);
    EXPECT_EQ(EngineErrorCode([] { TQUVSession session; }), 20007);
    EXPECT_EQ(EngineErrorCode([] { TQUVDatabase database; }), 20007);

    // A second context after the first starts afresh.
    TQUVEngineContext again;
    EXPECT_EQ(ListedDatabases().size(), 2u);
    EXPECT_EQ(QUVDefaultSession().SessionName(), "Default");
}

class TCountingServices : public TQUVEngineServices {
public:
    std::unique_ptr<TQUVExpression> CreateExpression() override { return nullptr; }
    bool IsDefaultValueExpression(const TQUVVariant&) override { return false; }
    std::unique_ptr<TQUVCursor> CreateBoundCursor(TQUVBaseSession*, const std::string&, TQUVTableData*) override {
        return nullptr;
    }
};

TEST(EngineContext, RegistersServicesAndDialogsForItsLifetime) {
    {
        TQUVEngineContext context;
        // The layer's own services serve from the start.
        EXPECT_NE(dynamic_cast<TQUVSQLEngineServices*>(&QUVGetEngineServices()), nullptr);
        auto services = std::make_unique<TCountingServices>();
        TQUVEngineServices* registered = services.get();
        context.SetEngineServices(std::move(services));
        EXPECT_EQ(&QUVGetEngineServices(), registered);

        EXPECT_NE(dynamic_cast<TQUVHeadlessEngineDialogs*>(&QUVEngineDialogs()), nullptr);
        auto dialogs = std::make_unique<TScriptedEngineDialogs>();
        TQUVEngineDialogs* scripted = dialogs.get();
        context.SetDialogs(std::move(dialogs));
        EXPECT_EQ(&QUVEngineDialogs(), scripted);
    }
    EXPECT_EQ(EngineErrorCode([] { QUVGetEngineServices(); }), 20007);
    EXPECT_NE(dynamic_cast<TQUVHeadlessEngineDialogs*>(&QUVEngineDialogs()), nullptr);
}

TEST(EngineDialogs, HeadlessDefaultsRefuseAndNeverAbort) {
    TQUVHeadlessEngineDialogs dialogs;
    EXPECT_FALSE(dialogs.AskPassword("DB").has_value());
    EXPECT_FALSE(dialogs.Confirm("Repair?"));
    std::unique_ptr<TQUVWaitDialog> wait = dialogs.CreateWaitDialog();
    wait->StartWait("Compacting Database...");
    wait->SetProgress(40);
    EXPECT_FALSE(wait->Aborted());
    wait->StopWait();
}

// ---- the session list --------------------------------------------------------------

class SessionList : public TEngineFixture {};

TEST_F(SessionList, FindsSessionsByNameWithoutCase) {
    auto* named = new TQUVSession(Module.get());
    named->SetSessionName("Import");
    struct TCase {
        const char* Name;
        TQUVSession* Expected;
    };
    const TCase cases[] = {{"", &QUVDefaultSession()},
                           {"Default", &QUVDefaultSession()},
                           {"DEFAULT", &QUVDefaultSession()},
                           {"import", named},
                           {"Export", nullptr}};
    for (const TCase& c : cases) {
        EXPECT_EQ(QUVSessionList().FindSession(c.Name), c.Expected) << c.Name;
        if (c.Expected) {
            EXPECT_EQ(&QUVSessionList().GetSession(c.Name), c.Expected) << c.Name;
        }
    }
    const EQUVException e = CatchEngineError([] { QUVSessionList().GetSession("Export"); });
    EXPECT_EQ(e.NativeError, 20002);
    EXPECT_EQ(e.Message, "Invalid session name 'Export' - Native error: 20002");
}

TEST_F(SessionList, SessionNamesAreUniqueAndFixedWhileActive) {
    auto* session = new TQUVSession(Module.get());
    for (const char* taken : {"Default", "default", "DEFAULT"})
        EXPECT_EQ(DatabaseErrorText([&] { session->SetSessionName(taken); }),
                  std::string("Duplicate session name '") + taken + "'");
    EXPECT_EQ(DatabaseErrorText([&] { session->SetActive(true); }), "Session name missing");
    EXPECT_FALSE(session->Active());
    session->SetSessionName("Second");
    session->SetActive(true);
    EXPECT_TRUE(QUVDefaultSession().Active()) << "the default session starts first";
    EXPECT_TRUE(QUVEngineStarted());
    EXPECT_EQ(QUVCurrentSessionManager(), &QUVGetSessionComponentManager())
        << "the default session's start made the engine's marker current";
    session->MakeCurrent();
    EXPECT_NE(QUVCurrentSessionManager(), &QUVGetSessionComponentManager());
    EXPECT_EQ(DatabaseErrorText([&] { session->SetSessionName("Third"); }),
              "Cannot perform this operation on an active session");
    session->SetActive(false);
    EXPECT_EQ(QUVCurrentSessionManager(), &QUVGetSessionComponentManager());
    session->SetSessionName("Third");

    int startups = 0;
    session->OnStartup = [&](TQUVSession& s) {
        ++startups;
        EXPECT_EQ(&s, session);
    };
    session->LockSession();
    session->LockSession();
    session->UnlockSession();
    session->UnlockSession();
    EXPECT_EQ(startups, 1) << "locking activates an inactive session once";
    EXPECT_TRUE(session->Active());
}

TEST_F(SessionList, AutomaticNamesTakeTheLowestFreeNumber) {
    auto* first = new TQUVSession(Module.get());
    first->SetName("Sessions");
    first->SetAutoSessionName(true);
    EXPECT_EQ(first->SessionName(), "Sessions_1");
    EXPECT_EQ(first->SessionNumber(), 0);
    EXPECT_EQ(DatabaseErrorText([&] { first->SetSessionName("Mine"); }),
              "Cannot modify SessionName while AutoSessionName is enabled");

    db::TComponent otherModule;
    auto* second = new TQUVSession(&otherModule);
    second->SetName("Sessions");
    second->SetAutoSessionName(true);
    EXPECT_EQ(second->SessionName(), "Sessions_2");

    // A freed number is taken again; a rename follows the component name.
    first->SetAutoSessionName(false);
    db::TComponent thirdModule;
    auto* third = new TQUVSession(&thirdModule);
    third->SetName("Pool");
    third->SetAutoSessionName(true);
    EXPECT_EQ(third->SessionName(), "Pool_1");
    third->SetName("Workers");
    EXPECT_EQ(third->SessionName(), "Workers_1");
    EXPECT_EQ(first->SessionName(), "Sessions_1") << "disabling keeps the name";
}

TEST_F(SessionList, AnAutomaticNameReachesTheDatabasesOfItsOwner) {
    auto* early = new TQUVDatabase(Module.get());
    auto* session = new TQUVSession(Module.get());
    session->SetName("Staff");
    session->SetAutoSessionName(true);
    EXPECT_EQ(early->SessionName(), "Staff_1");
    EXPECT_EQ(early->Session(), session);
    auto* late = new TQUVDatabase(Module.get());
    EXPECT_EQ(late->SessionName(), "Staff_1");
    EXPECT_EQ(late->Session(), session);
    session->SetName("Payroll");
    EXPECT_EQ(early->SessionName(), "Payroll_1");
    EXPECT_EQ(late->Session(), session);
}

TEST_F(SessionList, OnlyOneSessionOfAnOwnerNamesItself) {
    auto* first = new TQUVSession(Module.get());
    first->SetName("First");
    auto* second = new TQUVSession(Module.get());
    second->SetName("Second");
    for (TQUVSession* session : {first, second})
        EXPECT_EQ(DatabaseErrorText([&] { session->SetAutoSessionName(true); }),
                  "Cannot enable AutoSessionName property with more than one session on a form or data-module");
    delete second;
    first->SetAutoSessionName(true);
    EXPECT_EQ(DatabaseErrorText([&] { new TQUVSession(Module.get()); }),
              "Cannot add a session to the form or data-module while session 'First' has AutoSessionName enabled");
    EXPECT_EQ(Module->ComponentCount(), 1) << "the refused session left its owner";
    EXPECT_EQ(QUVSessionList().Count(), 2);
}

// ---- databases of a session -----------------------------------------------------------

class SessionDatabases : public TEngineFixture {};

TEST_F(SessionDatabases, DeactivatingFreesTemporaryDatabasesAndClosesTheOthersLastFirst) {
    auto* session = new TQUVSession(Module.get());
    session->SetSessionName("Work");
    const std::string files[] = {CreateDatabaseFile("one.quv"), CreateDatabaseFile("two.quv")};
    std::vector<std::string> disconnected;
    std::vector<std::unique_ptr<TRecordingDataSet>> dataSets;
    auto open = [&](const std::string& name, const std::string& file) {
        auto* database = new TQUVDatabase(session);
        database->SetDatabaseName(name);
        database->SetDatabaseFileName(file);
        database->Temporary = file.empty();
        database->Open();
        dataSets.push_back(std::make_unique<TRecordingDataSet>(name, disconnected));
        dataSets.back()->Attach(*database);
        return database;
    };
    TQUVDatabase* first = open("First", files[0]);
    open("MEMORY", "");
    TQUVDatabase* last = open("Last", files[1]);
    ASSERT_EQ(session->DatabaseCount(), 3);
    ASSERT_EQ(ListedDatabases().size(), 4u);

    session->SetActive(false);
    EXPECT_EQ(disconnected, (std::vector<std::string>{"Last", "MEMORY", "First"}));
    ASSERT_EQ(session->DatabaseCount(), 2) << "the temporary database was freed";
    EXPECT_EQ(session->Databases(0), first);
    EXPECT_EQ(session->Databases(1), last);
    EXPECT_FALSE(first->Connected());
    EXPECT_FALSE(last->Connected());
    EXPECT_EQ(ListedDatabases().size(), 2u) << "each file's database data went with its last connection";
}

TEST_F(SessionDatabases, OpenDatabaseCreatesASilentTemporaryDatabaseOnDemand) {
    TQUVSession& session = QUVDefaultSession();
    session.KeepConnections = false;
    TQUVDatabase& memory = session.OpenDatabase("MEMORY", nullptr);
    EXPECT_TRUE(memory.Temporary);
    EXPECT_TRUE(memory.SilentMode);
    EXPECT_FALSE(memory.KeepConnection());
    EXPECT_EQ(memory.RefCount, 1);
    EXPECT_EQ(memory.Owner(), &session);
    EXPECT_EQ(memory.Connection()->DatabaseData(), &QUVMemoryDatabase());
    EXPECT_EQ(&session.OpenDatabase("memory", nullptr), &memory) << "found again by name without case";
    EXPECT_EQ(memory.RefCount, 2);

    session.CloseDatabase(&memory);
    EXPECT_EQ(session.FindDatabase("MEMORY"), &memory);
    session.CloseDatabase(&memory);
    EXPECT_EQ(session.FindDatabase("MEMORY"), nullptr) << "freed with its last dataset";

    session.KeepConnections = true;
    TQUVDatabase& temp = session.OpenDatabase("TEMP", nullptr);
    EXPECT_EQ(temp.Connection()->DatabaseData(), &QUVTemporaryDatabase());
    session.CloseDatabase(&temp);
    ASSERT_EQ(session.FindDatabase("TEMP"), &temp);
    EXPECT_TRUE(temp.Connected()) << "KeepConnection keeps it open";
}

TEST_F(SessionDatabases, AFailedOpenLeavesNoDatabaseItCreated) {
    TQUVSession& session = QUVDefaultSession();
    const std::string missing = Folder.Path("nowhere/none.quv");
    EXPECT_THROW(session.OpenDatabase("none", nullptr), rtl::Exception);
    EXPECT_EQ(session.FindDatabase("none"), nullptr);
    EXPECT_EQ(ListedDatabases().size(), 2u);

    TQUVDatabase& registered = NewDatabase("Registered", missing);
    EXPECT_EQ(DatabaseErrorText([&] { session.OpenDatabase("registered", nullptr); }),
              "Database file '" + missing + "' does not exist");
    EXPECT_EQ(session.FindDatabase("Registered"), &registered) << "a database found in the list stays";
    EXPECT_EQ(registered.RefCount, 0);
}

TEST_F(SessionDatabases, DatabasesSharingAHandleAreFoundForTheirOwner) {
    TQUVSession& session = QUVDefaultSession();
    db::TComponent otherModule;
    TQUVDatabase& plain = NewDatabase("Shared", "");
    auto* mine = new TQUVDatabase(&otherModule);
    mine->HandleShared = true;
    plain.HandleShared = true;
    mine->SetDatabaseName("Shared");
    EXPECT_EQ(session.FindDatabaseForOwner("shared", &otherModule), mine);
    EXPECT_EQ(session.FindDatabaseForOwner("shared", nullptr), &plain);
    EXPECT_EQ(session.FindDatabaseForOwner("shared", Module.get()), &plain) << "the owner's check needs no match";
}

} // namespace
