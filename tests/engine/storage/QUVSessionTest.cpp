/*
 * Checks a session object by itself, and the component manager that is reached through free
 * functions. The named-object test runs as one sequence: it adds, replaces, looks up and deletes
 * objects in a single session and counts after the steps, which tells a replacement from an
 * addition. The manager test works on state shared by the whole process, so it stops the manager
 * first to start from a known point and stops it again before it ends.
 */
#include <gtest/gtest.h>

#include <memory>

#include "EngineError.h"
#include "QUVSession.h"
#include "QUVTestDoubles.h"

namespace {

std::unique_ptr<TQUVSessionNamedObject> Named(std::int32_t id, const std::string& name) {
    auto o = std::make_unique<TQUVSessionNamedObject>(id);
    o->Name = name;
    return o;
}

// The id must exist, because the result of the lookup is dereferenced before the cast. An object
// of another type makes the reference cast throw std::bad_cast, so the test fails instead of
// reading a wrong value.
std::int64_t LastValue(const TQUVBaseSession& s, std::int32_t id) {
    return dynamic_cast<TQUVSessionNamedObjectSequenceValue&>(*s.FindNamedObjectById(id)).LastValue;
}

TEST(Session, NewSessionHasNoIdNoTransactionAndNoValues) {
    TTestSession s;
    EXPECT_EQ(-1, s.SessionId);
    EXPECT_FALSE(s.InTransaction);
    EXPECT_EQ(0, s.NamedObjectCount());
}

TEST(Session, NamedObjectsAreReplacedByIdOrByName) {
    TTestSession s;
    s.AddNamedObject(std::make_unique<TQUVSessionNamedObjectSequenceValue>(7, 1));
    s.AddNamedObject(std::make_unique<TQUVSessionNamedObjectSequenceValue>(8, 2));
    // Id 7 comes a second time: value 3 takes the place of value 1 and the count stays at 2.
    s.AddNamedObject(std::make_unique<TQUVSessionNamedObjectSequenceValue>(7, 3));
    EXPECT_EQ(2, s.NamedObjectCount());
    EXPECT_EQ(3, LastValue(s, 7));
    EXPECT_EQ(2, LastValue(s, 8));

    // Without an id the name decides, ignoring case; an id -1 is found like any other.
    s.AddNamedObject(Named(-1, "SEQ"));
    s.AddNamedObject(Named(-1, "Seq"));
    EXPECT_EQ(3, s.NamedObjectCount());
    EXPECT_EQ("Seq", s.FindNamedObjectById(-1)->Name);
    EXPECT_EQ(s.FindNamedObjectById(-1), s.FindNamedObjectByName("sEQ"));
    // An object with an id replaces only the one of that id, not one of its name.
    s.AddNamedObject(Named(9, "Seq"));
    EXPECT_EQ(4, s.NamedObjectCount());
    EXPECT_EQ(-1, s.FindNamedObjectByName("SEQ")->ObjectId);  // the first in list order

    s.DeleteNamedObject(42);
    EXPECT_EQ(4, s.NamedObjectCount());
    s.DeleteNamedObject(7);
    EXPECT_EQ(nullptr, s.FindNamedObjectById(7));
    EXPECT_EQ(3, s.NamedObjectCount());
}

TEST(Session, EngineMarkerMustExistWhenAskedFor) {
    QUVStopSessionComponentManager();
    const auto e = CatchEngineError([] { QUVGetSessionComponentManager(); });
    EXPECT_EQ(20007, e.NativeError);
    EXPECT_NE(std::string::npos, e.Message.find("Database Engine is not initialized"));
    TQUVSessionComponentManager& started = QUVStartSessionComponentManager();
    EXPECT_EQ(&started, &QUVStartSessionComponentManager());
    EXPECT_EQ(&started, &QUVGetSessionComponentManager());
    QUVStopSessionComponentManager();
    EXPECT_EQ(20007, EngineErrorCode([] { QUVGetSessionComponentManager(); }));
}

} // namespace
