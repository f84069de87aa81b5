// The component tree: ownership teardown, names, the destroying flag and
// free notification.
#include <gtest/gtest.h>

#include "Component.h"
#include "DBError.h"
#include "TestHelpers.h"

using namespace db;

namespace {

// Records what it is told and whether its owner was being destroyed then.
// A component told of its going is part destroyed: only its TComponent part
// (here its name) may be looked at.
class TProbe : public TComponent {
public:
    TProbe(TComponent* owner, std::vector<std::string>& log, std::string tag) : TComponent(owner), log_(log) {
        SetName(tag);
    }
    ~TProbe() override { log_.push_back("free " + Name() + (Owner() && Owner()->Destroying() ? " (owner going)" : "")); }

protected:
    void Notification(TComponent* component, TOperation operation) override {
        if (operation == TOperation::opRemove && !Destroying() && component->Owner() != this)
            log_.push_back(Name() + " told of " + component->Name());
    }

private:
    std::vector<std::string>& log_;
};

TEST(Component, OwnerFreesItsComponentsLastAddedFirst) {
    std::vector<std::string> log;
    auto* owner = new TProbe(nullptr, log, "owner");
    new TProbe(owner, log, "a");
    auto* b = new TProbe(owner, log, "b");
    new TProbe(b, log, "b1");
    EXPECT_EQ(2, owner->ComponentCount());
    delete owner;
    EXPECT_EQ((std::vector<std::string>{"free owner", "free b (owner going)", "free b1 (owner going)", "free a (owner going)"}),
              log);
}

TEST(Component, DeletingAnOwnedComponentLeavesTheOwner) {
    std::vector<std::string> log;
    TProbe owner(nullptr, log, "owner");
    auto* a = new TProbe(&owner, log, "tabStaff");
    EXPECT_EQ(a, owner.FindComponent("TABSTAFF"));
    delete a;
    EXPECT_EQ(0, owner.ComponentCount());
    EXPECT_EQ(nullptr, owner.FindComponent("tabStaff"));
}

TEST(Component, NamesAreIdentifiersUniqueInTheOwner) {
    TComponent owner;
    auto* a = new TComponent(&owner);
    auto* b = new TComponent(&owner);
    a->SetName("DB");
    EXPECT_EQ("A component named db already exists", testdata::DatabaseErrorOf([&] { b->SetName("db"); }));
    EXPECT_EQ("'1x' is not a valid component name", testdata::DatabaseErrorOf([&] { b->SetName("1x"); }));
    b->SetName("DBImport");
    a->SetName("");
    b->SetName("");  // any number may go without a name
    EXPECT_EQ("", a->Name());
}

TEST(Component, FreeNotificationTellsTheOtherSide) {
    std::vector<std::string> log;
    auto* session = new TProbe(nullptr, log, "session");
    auto* database = new TProbe(nullptr, log, "database");
    database->FreeNotification(session);
    delete session;
    delete database;  // nothing left to tell
    EXPECT_EQ((std::vector<std::string>{"free session", "database told of session", "free database"}), log);

    log.clear();
    auto* x = new TProbe(nullptr, log, "x");
    auto* y = new TProbe(nullptr, log, "y");
    x->FreeNotification(y);
    x->RemoveFreeNotification(y);
    delete y;
    delete x;
    EXPECT_EQ((std::vector<std::string>{"free y", "free x"}), log);
}

TEST(Component, InsertMovesBetweenOwners) {
    TComponent first, second;
    auto* c = new TComponent(&first);
    second.InsertComponent(c);
    EXPECT_EQ(&second, c->Owner());
    EXPECT_EQ(0, first.ComponentCount());
    second.RemoveComponent(c);
    EXPECT_EQ(nullptr, c->Owner());
    delete c;
}

} // namespace
