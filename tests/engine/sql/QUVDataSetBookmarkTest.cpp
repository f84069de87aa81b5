// Bookmarks of the table component and of live query results when the
// record a bookmark was taken on is deleted and a new record takes its slot:
// through SQL here, through another session's connection and from another
// process. A bookmark never leads to the new record; the record's own
// bookmark still leads to it after other rows change.
#include <algorithm>
#include <string>
#include <vector>

#include "HelperProcess.h"
#include "QUVTable.h"
#include "SQLSupport.h"

namespace {

// How the table tells its records apart.
struct TMembersKind {
    const char* Name;
    std::vector<std::string> Create;
    // Whether the helper process can write its rows (an INTEGER first field).
    bool HelperWrites;
    // Whether a record whose Name another user changed keeps its bookmark
    // (its key stays; a table without one knows a record by all its fields).
    bool EditKeepsBookmark;
};

const TMembersKind MembersKinds[] = {
    {"primary key", {"CREATE TABLE Members (ID INTEGER, Name VARCHAR(20), PRIMARY KEY PK (ID))"}, true, true},
    {"autoinc", {"CREATE TABLE Members (ID AUTOINC, Name VARCHAR(20))"}, false, true},
    {"unique index",
     {"CREATE TABLE Members (ID INTEGER, Name VARCHAR(20))", "CREATE UNIQUE INDEX ByID ON Members (ID)"},
     true,
     true},
    {"no key", {"CREATE TABLE Members (ID INTEGER, Name VARCHAR(20))"}, true, false},
};

enum class TBookmarkActor { Here, OtherSession, OtherProcess };

// The dataset kinds a list may stand on: the table component and live
// results, one of them without the key among its columns.
struct TBookmarkDataSet {
    const char* Name;
    const char* Sql;  // none: the table component
};

const TBookmarkDataSet BookmarkDataSets[] = {
    {"table", nullptr},
    {"live result", "SELECT * FROM Members"},
    {"live result without the key", "SELECT Name FROM Members WHERE Name <> 'x'"},
};

} // namespace

class DataSetBookmarks : public TSQLFixture {
protected:
    // Members 1 .. 60 ("M1" .. "M60"), all on one record page, so that a new
    // record takes the slot a deleted one leaves.
    void MakeMembers(const TMembersKind& kind) {
        for (const std::string& step : kind.Create) Exec(step);
        std::string values;
        for (int id = 1; id <= 60; ++id)
            values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", 'M" + std::to_string(id) + "')";
        Exec("INSERT INTO Members (ID, Name) VALUES " + values);
    }

    // The statements (or, for the other process, its commands) run by `actor`.
    void Run(TBookmarkActor actor, const std::vector<std::string>& steps) {
        for (const std::string& step : steps) {
            if (actor == TBookmarkActor::OtherProcess) {
                ASSERT_EQ("ok 0", helper_->Call(step)) << step;
                continue;
            }
            std::unique_ptr<TQUVQuery> query = NewQuery(step);
            if (actor == TBookmarkActor::OtherSession) query->SetSessionName("Other");
            query->ExecSQL();
        }
    }
    void DeleteAndInsert(TBookmarkActor actor, int gone, int added, const std::string& name) {
        if (actor == TBookmarkActor::OtherProcess)
            Run(actor, {"tdelete " + std::to_string(gone), "tinsert " + std::to_string(added) + " " + name});
        else
            Run(actor, {"DELETE FROM Members WHERE ID = " + std::to_string(gone),
                        "INSERT INTO Members (ID, Name) VALUES (" + std::to_string(added) + ", '" + name + "')"});
    }
    void Rename(TBookmarkActor actor, int id, const std::string& name) {
        if (actor == TBookmarkActor::OtherProcess)
            Run(actor, {"tedit " + std::to_string(id), "tpost " + name});
        else
            Run(actor, {"UPDATE Members SET Name = '" + name + "' WHERE ID = " + std::to_string(id)});
    }

    // Multi-user, with another session "Other" on the same file and the
    // helper process connected to it.
    void ShareTheFile() {
        Db.Close();
        Db.MultiUser = true;
        Db.Open();
        OpenOtherSession();
        helper_ = std::make_unique<THelperProcess>(QUV_TEST_HELPER);
        ASSERT_EQ(0u, helper_->Call("tconnect " + Db.DatabaseFileName() + " 1").rfind("ok ", 0));
    }
    void HelperOpensMembers(bool open) { ASSERT_EQ("ok", helper_->Call(open ? "topen Members" : "tclose")); }

    std::string Rows(const std::string& sql) {
        std::string all;
        for (const std::string& row : Select(sql)) all += row + ";";
        return all;
    }

    std::unique_ptr<THelperProcess> helper_;
};

TEST_F(DataSetBookmarks, ABookmarkOfARecordReplacedInItsSlotLeadsNowhereWhoeverReplacedIt) {
    ShareTheFile();
    for (const TMembersKind& kind : MembersKinds)
        for (const TBookmarkDataSet& kindOfSet : BookmarkDataSets)
            for (const TBookmarkActor actor :
                 {TBookmarkActor::Here, TBookmarkActor::OtherSession, TBookmarkActor::OtherProcess}) {
                if (actor == TBookmarkActor::OtherProcess && !kind.HelperWrites) continue;
                SCOPED_TRACE(std::string(kind.Name) + ", " + kindOfSet.Name + ", actor " +
                             std::to_string(static_cast<int>(actor)));
                MakeMembers(kind);
                HelperOpensMembers(true);
                std::unique_ptr<db::TDataSet> owned;
                if (kindOfSet.Sql) {
                    owned = NewQuery(kindOfSet.Sql, true);
                } else {
                    auto table = std::make_unique<TQUVTable>();
                    table->SetDatabaseName("DB");
                    table->SetTableName("Members");
                    owned = std::move(table);
                }
                db::TDataSet& ds = *owned;
                ds.Open();
                ASSERT_TRUE(ds.CanModify());
                const auto bookmarkOf = [&](const char* name) {
                    EXPECT_TRUE(ds.Locate("Name", rtl::Variant(std::string(name)), 0)) << name;
                    return ds.GetBookmark();
                };
                const db::TBookmark fifty = bookmarkOf("M50");
                const db::TBookmark ten = bookmarkOf("M10");

                DeleteAndInsert(actor, 50, 75, "Zoe");
                Rename(actor, 20, "Renamed");
                // The new member took the deleted one's slot.
                const db::TBookmark zoe = bookmarkOf("Zoe");
                ASSERT_TRUE(std::equal(zoe.begin(), zoe.begin() + 6, fifty.begin()));

                EXPECT_FALSE(ds.BookmarkValid(fifty.data()));
                EXPECT_EQ(-1, ds.CompareBookmarks(fifty.data(), ten.data())) << "gone: before every record";
                EXPECT_EQ(1, ds.CompareBookmarks(zoe.data(), fifty.data()));
                ds.GotoBookmark(ten);
                try {
                    ds.GotoBookmark(fifty);
                    ds.Delete();
                    ADD_FAILURE() << "the jump went to " << ds.FieldByName("Name").AsString();
                } catch (const db::EDatabaseError& e) {
                    EXPECT_EQ("The record was deleted by another user.", e.Message);
                }
                EXPECT_EQ("M10", ds.FieldByName("Name").AsString()) << "the dataset stays where it was";

                // The records still there keep their bookmarks.
                EXPECT_TRUE(ds.BookmarkValid(ten.data()));
                EXPECT_EQ(0, ds.CompareBookmarks(ten.data(), bookmarkOf("M10").data()));
                EXPECT_EQ(ten, bookmarkOf("M10"));
                ds.First();
                ds.GotoBookmark(ten);
                EXPECT_EQ("M10", ds.FieldByName("Name").AsString());
                ds.GotoBookmark(zoe);
                EXPECT_EQ("Zoe", ds.FieldByName("Name").AsString());
                Rename(actor, 10, "Ten");
                EXPECT_EQ(kind.EditKeepsBookmark, ds.BookmarkValid(ten.data()));
                ds.Close();
                owned.reset();

                // Nothing was deleted in the gone member's place.
                EXPECT_EQ("10|Ten;20|Renamed;75|Zoe;",
                          Rows("SELECT ID, Name FROM Members WHERE ID IN (10, 20, 50, 75) ORDER BY ID"));
                HelperOpensMembers(false);
                Exec("DROP TABLE Members");
            }
}
