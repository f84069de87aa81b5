/*
 * Drives a table model over a small staff dataset without a view and checks that both agree on
 * rows, current record and cell contents. Dataset moves, inserts, deletes and reloads must show up
 * in the model's rows and current row, while MoveToRow and setData work the other way, into the
 * dataset. An edit stays pending in the dataset until it is posted, by the program or by leaving
 * the row, and a failed post holds the row. The helpers find a column by its header title and
 * compare the dataset's ID with the model's row, which differ by one in the untouched sample.
 */
#include "DataSetModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "DataAwareFixture.h"
#include "DataSetFixture.h"

namespace {

using ui::TDataSetModel;

class DataSetModelTest : public DataAwareTest {
protected:
    void SetUp() override {
        DataAwareTest::SetUp();
        model.SetDataSource(&source);
    }
    // Matches the header title, not the field itself, so a column with its own title is found only
    // under that title. This also keeps lookups right when a check box column shifts the others by
    // one. Gives -1 when no title matches.
    int Column(const char* field) const {
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal).toString() == QLatin1String(field)) return c;
        return -1;
    }
    QString Cell(int row, const char* field) const { return model.index(row, Column(field)).data().toString(); }
    QStringList Surnames() const {
        QStringList names;
        for (int r = 0; r < model.rowCount(); ++r) names << Cell(r, "Surname");
        return names;
    }
    bool Set(int row, const char* field, const QVariant& value, int role = Qt::EditRole) {
        return model.setData(model.index(row, Column(field)), value, role);
    }
    // The ID of the record the dataset stands on and the model's current row.
    std::pair<int, int> Where() { return {Id(), model.CurrentRow()}; }

    TDataSetModel model{services};
};

TEST_F(DataSetModelTest, ShowsEachRecordsDisplayTextAndBooleansAsCheckBoxes) {
    ASSERT_EQ(model.rowCount(), 5);
    ASSERT_EQ(model.columnCount(), 10);  // every visible field
    EXPECT_EQ(Surnames(), QStringList({"Adams", "Baker", "Chen", "Dunn", "Evans"}));
    EXPECT_EQ(Cell(1, "Start"), "5/03/2002");
    // Sample rates are 12.5 times the ID, so row 2 with ID 3 shows 37.5.
    EXPECT_EQ(Cell(2, "Rate"), "37.5");
    EXPECT_EQ(Cell(0, "Photo"), "");  // a Null BLOB shows nothing

    const QModelIndex current0 = model.index(0, Column("Current"));
    const QModelIndex current1 = model.index(1, Column("Current"));
    // A boolean has no display text at all, only a check state, and it is toggled through that
    // role instead of a text editor. That is why it is checkable but not editable.
    EXPECT_FALSE(current0.data(Qt::DisplayRole).isValid());
    EXPECT_EQ(current0.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(current1.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(current0) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(current0) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, Column("Surname"))) & Qt::ItemIsEditable);

    const auto align = [&](const char* f) { return model.index(0, Column(f)).data(Qt::TextAlignmentRole).toInt(); };
    EXPECT_EQ(align("Rate") & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(align("Surname") & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    // The dataset stays on the record it was on when the rows were read.
    EXPECT_EQ(Where(), std::make_pair(1, 0));
}

TEST_F(DataSetModelTest, CurrentRowFollowsTheDatasetAndMovingARowMovesTheDataset) {
    QSignalSpy moved(&model, &TDataSetModel::currentRowChanged);
    ds.Next();
    ds.Next();
    EXPECT_EQ(Where(), std::make_pair(3, 2));
    ds.Last();
    EXPECT_EQ(Where(), std::make_pair(5, 4));
    ASSERT_TRUE(ds.Locate("Surname", rtl::Variant(std::string("Baker")), 0));
    EXPECT_EQ(Where(), std::make_pair(2, 1));
    // One signal for each dataset move so far: two Next calls, Last and Locate.
    ASSERT_EQ(moved.size(), 4);
    EXPECT_EQ(moved.back().at(0).toInt(), 1);

    EXPECT_TRUE(model.MoveToRow(3));
    EXPECT_EQ(Where(), std::make_pair(4, 3));
    EXPECT_EQ(moved.size(), 5);
    // Rows run from 0 to 4, so 5 is refused and neither the dataset nor the current row moves.
    EXPECT_FALSE(model.MoveToRow(5));
    EXPECT_EQ(Where(), std::make_pair(4, 3));
    EXPECT_EQ(model.RowOfBookmark(ds.GetBookmark()), 3);
}

TEST_F(DataSetModelTest, AnEditGoesThroughTheFieldsAndIsPostedOnLeavingTheRow) {
    EXPECT_TRUE(Set(2, "Surname", "Cole"));
    EXPECT_EQ(Where(), std::make_pair(3, 2));  // the edited row became current
    EXPECT_EQ(ds.State(), db::dsEdit);
    EXPECT_EQ(Cell(2, "Surname"), "Cole");
    EXPECT_TRUE(Set(2, "Current", Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(Set(2, "Start", "7/08/2010"));
    EXPECT_EQ(Cell(2, "Start"), "7/08/2010");
    EXPECT_EQ(model.index(2, Column("Start")).data(Qt::EditRole).toString(), "7/08/2010");

    // Leaving the row posts it.
    EXPECT_TRUE(model.MoveToRow(0));
    EXPECT_EQ(ds.State(), db::dsBrowse);
    EXPECT_EQ(Where(), std::make_pair(1, 0));
    ASSERT_TRUE(ds.Locate("ID", rtl::Variant(3), 0));
    EXPECT_EQ(F("Surname").AsString(), "Cole");
    EXPECT_FALSE(F("Current").AsBoolean());
    EXPECT_EQ(F("Start").AsDateTime(), rtl::EncodeDate(2010, 8, 7));
    EXPECT_EQ(Cell(2, "Surname"), "Cole");

    // An editor closed without a change writes nothing.
    EXPECT_TRUE(Set(2, "Surname", "Cole"));
    // The cell already held "Cole", so the write counts as a success without putting the dataset
    // into edit. Opening and closing an editor therefore causes no needless post.
    EXPECT_EQ(ds.State(), db::dsBrowse);
    // Without AutoEdit a cell can be changed only while the dataset edits.
    source.AutoEdit = false;
    EXPECT_FALSE(model.flags(model.index(1, Column("Surname"))) & Qt::ItemIsEditable);
    EXPECT_FALSE(Set(1, "Surname", "Bell"));
    EXPECT_EQ(ds.State(), db::dsBrowse);
    ds.Edit();
    EXPECT_TRUE(Set(2, "Surname", "Bell"));
}

TEST_F(DataSetModelTest, AValueTheFieldRefusesIsReportedAndLeavesTheRecord) {
    struct TCase {
        const char* Field;
        QString Text;
        QString Message;
    };
    // Each text fails for its own reason: a character the string field can't store, with its
    // position counted from 1, then a malformed integer and a malformed float.
    const TCase cases[] = {
        {"Surname", QStringLiteral("Ng\u0101"), QStringLiteral("The character '\u0101' (U+0101) at position 3 cannot be stored.")},
        {"ID", "12x", "'12x' is not a valid integer value for field 'ID'"},
        {"Rate", "1.2.3", "'1.2.3' is not a valid floating point value for field 'Rate'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Field);
        const QString before = Cell(1, c.Field);
        EXPECT_FALSE(Set(1, c.Field, c.Text));
        EXPECT_EQ(Shown(), c.Message);
        EXPECT_EQ(Cell(1, c.Field), before);
        // Brings the dataset back to browse, so no case starts from an edit begun by the one
        // before.
        ds.Cancel();
    }
}

TEST_F(DataSetModelTest, APostThatFailsKeepsTheRowBeingEdited) {
    F("Rate").Required = true;
    // Clearing the cell succeeds because Required is checked by the post, not by the write.
    // MoveToRow then has to post first, fails and stays on row 3, and PostPending goes on failing
    // until Rate has a value.
    EXPECT_TRUE(Set(3, "Rate", ""));
    EXPECT_FALSE(model.MoveToRow(0));
    EXPECT_EQ(Shown(), "Field 'Rate' must have a value");
    EXPECT_EQ(ds.State(), db::dsEdit);
    EXPECT_EQ(Where(), std::make_pair(4, 3));
    EXPECT_FALSE(model.PostPending());
    EXPECT_TRUE(Set(3, "Rate", "2.25"));
    EXPECT_TRUE(model.PostPending());
    EXPECT_EQ(ds.State(), db::dsBrowse);
    EXPECT_EQ(Cell(3, "Rate"), "2.25");
}

// Where a new record's row shows, with the dataset keeping only the model's
// own buffers or more for another link.
struct TInsertCase {
    const char* Name;
    int From;     // the row the dataset stands on
    bool Append;
    // An insert takes the row it started from and pushes that record down, so from row 2 it shows
    // at 2. An append goes after the five records, at row 5, wherever it started.
    int PendingRow;
};

class DataSetModelInsertTest : public DataSetModelTest, public ::testing::WithParamInterface<int> {};

TEST_P(DataSetModelInsertTest, ANewRecordShowsBesideItsNeighboursUntilPostedOrCancelled) {
    testdata::TRecordingLink wide;
    wide.SetBufferCount(GetParam());
    wide.SetDataSource(&source);
    const TInsertCase cases[] = {
        {"insert at the first", 0, false, 0}, {"insert in the middle", 2, false, 2}, {"insert at the last", 4, false, 4},
        {"append from the first", 0, true, 5}, {"append from the middle", 2, true, 5},
    };
    for (const TInsertCase& c : cases) {
        for (bool post : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (post ? ", posted" : ", cancelled"));
            ASSERT_TRUE(model.MoveToRow(c.From));
            const QStringList before = Surnames();
            c.Append ? ds.Append() : ds.Insert();
            ASSERT_EQ(model.rowCount(), 6);
            EXPECT_EQ(model.CurrentRow(), c.PendingRow);
            // A record that was never posted has no bookmark yet; an empty one marks the pending
            // row until the post.
            EXPECT_TRUE(model.RowBookmark(c.PendingRow).empty());
            // With the pending row taken out, the rest must be the old list in its old order,
            // which shows that no neighbour was lost, doubled or moved.
            QStringList others = Surnames();
            others.removeAt(c.PendingRow);
            EXPECT_EQ(others, before);

            EXPECT_TRUE(Set(c.PendingRow, "Surname", "New"));
            EXPECT_EQ(Cell(c.PendingRow, "Surname"), "New");
            post ? ds.Post() : ds.Cancel();
            EXPECT_EQ(model.rowCount(), post ? 6 : 5);
            if (post) {
                // The in-memory dataset keeps a new record where it was put.
                EXPECT_EQ(Cell(c.PendingRow, "Surname"), "New");
                EXPECT_EQ(model.CurrentRow(), c.PendingRow);
                EXPECT_FALSE(model.RowBookmark(c.PendingRow).empty());
                // Takes the posted record out again, so that the next pass starts from the same
                // five rows as this one.
                ds.Delete();
                EXPECT_EQ(Surnames(), before);
            } else {
                EXPECT_EQ(Surnames(), before);
            }
        }
    }
}

// Runs all cases with another link asking for 1, 3 and 10 buffers; 10 is more than the dataset has
// records.
INSTANTIATE_TEST_SUITE_P(LinkBuffers, DataSetModelInsertTest, ::testing::Values(1, 3, 10));

TEST_F(DataSetModelTest, FollowsDeletesRefreshAndClosing) {
    ASSERT_TRUE(model.MoveToRow(1));
    ds.Delete();
    EXPECT_EQ(Surnames(), QStringList({"Adams", "Chen", "Dunn", "Evans"}));
    // Deleting Baker at row 1 leaves the dataset on the record that followed, Chen with ID 3,
    // which moves up into row 1.
    EXPECT_EQ(Where(), std::make_pair(3, 1));
    ds.Last();
    ds.Delete();
    EXPECT_EQ(Surnames(), QStringList({"Adams", "Chen", "Dunn"}));
    // Evans was the last record, so there is none to follow and the dataset falls back to Dunn, ID
    // 4, now the last row.
    EXPECT_EQ(Where(), std::make_pair(4, 2));

    // Moving the dataset with its controls disabled catches up when enabled.
    ds.DisableControls();
    ds.First();
    ds.Edit();
    F("Surname").SetAsString("Abbot");
    ds.Post();
    // The post has already changed the record, but the model hears nothing while controls are
    // disabled and keeps its old text. EnableControls makes it catch up.
    EXPECT_EQ(Cell(0, "Surname"), "Adams");
    ds.EnableControls();
    EXPECT_EQ(Surnames(), QStringList({"Abbot", "Chen", "Dunn"}));
    EXPECT_EQ(model.CurrentRow(), 0);

    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.CurrentRow(), -1);
    ds.Open();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.CurrentRow(), 0);
    while (!ds.IsEmpty()) ds.Delete();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.CurrentRow(), -1);
    // Typing into an empty list inserts the first record.
    ds.Insert();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.CurrentRow(), 0);
}

TEST_F(DataSetModelTest, ARecordTheRowsLackIsReadWhenTheDatasetScrollsOntoIt) {
    // Records appear that the rows were read without, as another user's would.
    bool hideChen = true;
    // The filter reads the flag at each call, so flipping the flag later lets Chen through without
    // setting the filter again.
    ds.SetOnFilterRecord([&](db::TDataSet& d, bool& accept) {
        accept = !hideChen || d.FieldByName("Surname").AsString() != "Chen";
    });
    ds.SetFiltered(true);
    EXPECT_EQ(Surnames(), QStringList({"Adams", "Baker", "Dunn", "Evans"}));
    hideChen = false;
    // The rows still lack Chen at this point. The first Next goes to Baker, the second to Chen,
    // whom the model doesn't know; it reads the record and places it at row 2, between Baker and
    // Dunn.
    ds.Next();
    ds.Next();
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(Surnames(), QStringList({"Adams", "Baker", "Chen", "Dunn", "Evans"}));
    EXPECT_EQ(model.CurrentRow(), 2);
}

TEST_F(DataSetModelTest, ColumnsTakeTheirTitlesOptionsAndReadOnlyFlags) {
    F("Rate").ReadOnly = true;
    // An empty title falls back to the field name, as for Status and ID. "Missing" names no field
    // of the dataset: its column keeps the title but has blank cells and a null field.
    model.SetColumns({{"Surname", "Family Name"},
                      {"Status", "", false, {"Full Time", "Part Time"}},
                      {"Start", "Started", false, {}, "!99/99/00;1; ", Qt::AlignRight},
                      {"ID", "", true},
                      {"Rate"},
                      {"Missing"}});
    ASSERT_EQ(model.columnCount(), 6);
    QStringList titles;
    for (int c = 0; c < 6; ++c) titles << model.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"Family Name", "Status", "Started", "ID", "Rate", "Missing"}));
    EXPECT_EQ(model.index(0, 1).data(TDataSetModel::PickListRole).toStringList(),
              QStringList({"Full Time", "Part Time"}));
    EXPECT_EQ(model.index(0, 2).data(TDataSetModel::EditMaskRole).toString(), "!99/99/00;1; ");
    EXPECT_EQ(model.index(0, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(model.index(0, 5).data().toString(), "");
    EXPECT_EQ(model.ColumnField(5), nullptr);

    // The last three are locked for different reasons: ID by its column's flag, Rate by the
    // field's own ReadOnly and Missing because it has no field.
    const bool editable[] = {true, true, true, false, false, false};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(bool(model.flags(model.index(0, c)) & Qt::ItemIsEditable), editable[c]) << c;
    model.SetReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    model.SetReadOnly(false);
    ds.ReadOnly = true;
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    // The column has to be looked up by its new title here, since "Surname" no longer appears in
    // the headers.
    EXPECT_FALSE(Set(0, "Family Name", "X"));
}

TEST_F(DataSetModelTest, MarksBelongToRecordsAndOutlastReloads) {
    model.SetMultiSelect(true);
    // Marking adds a check box column with an empty title at position 0, in front of the ten
    // fields.
    ASSERT_EQ(model.columnCount(), 11);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "");
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(Cell(0, "Surname"), "Adams");

    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    model.SetMarked(3, true);
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Marking moves nothing.
    EXPECT_EQ(Where(), std::make_pair(1, 0));

    // Deleting a record and editing another keep the marks on their records.
    ds.Delete();
    Put(4, "Surname", "Drake");
    EXPECT_TRUE(model.IsMarked(0));
    EXPECT_TRUE(model.IsMarked(2));
    EXPECT_FALSE(model.IsMarked(1));

    // The way the program reads them: walking the dataset.
    std::vector<int> marked;
    // The walk asks by bookmark, not by row, and finds IDs 2 and 4, the records marked before the
    // delete shifted their rows.
    for (ds.First(); !ds.Eof(); ds.Next())
        if (model.IsMarked(ds.GetBookmark())) marked.push_back(Id());
    EXPECT_EQ(marked, std::vector<int>({2, 4}));
    EXPECT_EQ(model.MarkedBookmarks().size(), 2u);

    model.MarkAll();
    EXPECT_EQ(model.MarkedBookmarks().size(), 4u);
    model.UnmarkAll();
    EXPECT_TRUE(model.MarkedBookmarks().empty());
}

} // namespace
