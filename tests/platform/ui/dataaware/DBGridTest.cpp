/*
 * Checks that a grid, its table model and a dataset stay in step when a user or the program moves,
 * edits or leaves a row. The fixture wires the data source to the model and the model to the grid,
 * so a selection in the grid moves the dataset and a dataset move comes back as the grid's current
 * index. Edits go through the model into the dataset's fields and reach the record only with a
 * post. Rows count from 0 and sample IDs from 1, so row 3 is ID 4.
 */
#include "DBGrid.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "DBControls.h"
#include "DataAwareFixture.h"
#include "DataSetModel.h"

namespace {

using ui::TDataSetColumn;

const QStringList GridStatuses = {"Full Time", "Part Time", "Casual", "Contract"};

class DBGridTest : public DataAwareTest {
protected:
    void SetUp() override {
        DataAwareTest::SetUp();
        model.SetColumns({{"Surname"},
                          {"Status", "", false, GridStatuses},
                          {"Start", "", false, {}, "!99/99/00;1; "},
                          {"Current"},
                          {"Rate"}});
        model.SetDataSource(&source);
        grid.SetDataSetModel(&model);
        grid.resize(600, 240);
    }
    ui::TDataSetModel model{services};
    ui::TDBGrid grid;
};

TEST_F(DBGridTest, TheSelectedRowIsTheDatasetsCurrentRecordBothWays) {
    grid.show();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);

    grid.setCurrentIndex(model.index(3, 1));
    EXPECT_EQ(Id(), 4);
    ds.First();
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(grid.currentIndex().column(), 1);
    ds.Last();
    EXPECT_EQ(grid.currentIndex().row(), 4);

    const QModelIndex chen = model.index(2, 0);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(chen).center());
    EXPECT_EQ(Id(), 3);

    // Leaving an edited row posts it; a post that fails keeps the row.
    EXPECT_TRUE(model.setData(model.index(2, 4), "9.5"));
    grid.setCurrentIndex(model.index(0, 0));
    EXPECT_EQ(ds.State(), db::dsBrowse);
    EXPECT_EQ(Id(), 1);
    ASSERT_TRUE(ds.Locate("ID", rtl::Variant(3), 0));
    EXPECT_EQ(F("Rate").AsFloat(), 9.5);
    EXPECT_EQ(grid.currentIndex().row(), 2);

    // An empty Rate is accepted by setData and refused only by the post, so the failure comes
    // while the grid is already trying to go to row 4.
    F("Rate").Required = true;
    EXPECT_TRUE(model.setData(model.index(2, 4), ""));
    grid.setCurrentIndex(model.index(4, 0));
    EXPECT_EQ(Shown(), "Field 'Rate' must have a value");
    EXPECT_EQ(ds.State(), db::dsEdit);
    EXPECT_EQ(grid.currentIndex().row(), 2);
    ds.Cancel();
}

TEST_F(DBGridTest, CellEditorsCommitThroughTheFieldsAndWhenTheDatasetPosts) {
    grid.show();
    // A pick list shows the field's item, ignores typed keys and stores a chosen item.
    grid.setCurrentIndex(model.index(2, 1));
    grid.edit(model.index(2, 1));
    auto* pick = grid.viewport()->findChild<ui::TPickListEditor*>();
    ASSERT_NE(pick, nullptr);
    // Record 3 stores "part time" in lower case, so the match with the pick list ignores case and
    // the list's own spelling shows.
    EXPECT_EQ(pick->currentText(), "Part Time");
    QTest::keyClicks(pick, "Ca");
    EXPECT_EQ(pick->currentText(), "Part Time");
    // Item 3, counting from 0, is "Contract". CommitEditor writes it to the field but leaves the
    // dataset in edit, hence the separate Post.
    pick->setCurrentIndex(3);
    grid.CommitEditor();
    EXPECT_EQ(ds.State(), db::dsEdit);
    EXPECT_EQ(F("Status").AsString(), "Contract");
    ds.Post();

    // A masked cell shows its date in the mask and stores what is typed.
    grid.setCurrentIndex(model.index(1, 2));
    grid.edit(model.index(1, 2));
    QLineEdit* masked = nullptr;
    for (auto* e : grid.viewport()->findChildren<QLineEdit*>())
        if (!e->inputMask().isEmpty()) masked = e;
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->displayText(), " 5/03/02");
    masked->selectAll();
    QTest::keyClicks(masked, "010299");
    grid.CommitEditor();
    // The keys 010299 fill the mask as 01/02/99, which is read day first as 1 February 1999.
    EXPECT_EQ(F("Start").AsDateTime(), rtl::EncodeDate(1999, 2, 1));

    // An editor open when the dataset posts commits first.
    grid.setCurrentIndex(model.index(1, 0));
    grid.edit(model.index(1, 0));
    QLineEdit* plain = nullptr;
    for (auto* e : grid.viewport()->findChildren<QLineEdit*>())
        if (e->inputMask().isEmpty() && e->isVisible()) plain = e;
    ASSERT_NE(plain, nullptr);
    plain->selectAll();
    QTest::keyClicks(plain, "Bell");
    // No CommitEditor comes before this, so "Bell" gets into the record only because the post
    // makes the open editor commit. The new Start date, set in the same row and not yet posted,
    // goes in with it.
    ds.Post();
    EXPECT_EQ(F("Surname").AsString(), "Bell");
    EXPECT_EQ(F("Start").AsDateTime(), rtl::EncodeDate(1999, 2, 1));
    EXPECT_EQ(model.index(1, 0).data().toString(), "Bell");
}

TEST_F(DBGridTest, LeavingTheGridPostsWhenItIsToldTo) {
    QWidget form;
    auto* layout = new QHBoxLayout(&form);
    grid.setParent(&form);
    layout->addWidget(&grid);
    auto* other = new QLineEdit(&form);
    layout->addWidget(other);
    form.show();
    QApplication::setActiveWindow(&form);
    // Keyboard focus belongs to the active window, so the focus changes below take effect only
    // once the form is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    for (bool post : {false, true}) {
        SCOPED_TRACE(post ? "posting" : "not posting");
        grid.SetPostOnExit(post);
        grid.setFocus();
        EXPECT_TRUE(model.setData(model.index(0, 0), post ? "Aston" : "Ames"));
        other->setFocus();
        EXPECT_EQ(ds.State(), post ? db::dsBrowse : db::dsEdit);
        // The first pass throws "Ames" away here, so the second starts from browse; in the second
        // "Aston" is already posted and stays.
        ds.Cancel();
    }
    EXPECT_EQ(F("Surname").AsString(), "Aston");
    // The form became the grid's parent, and a parent deletes its children. The grid is a fixture
    // member, so it has to be taken out before the form is destroyed.
    grid.setParent(nullptr);
}

// Draws a grid and a record-sheet-like form offscreen; with QUV_SCREENSHOT_DIR
// set the pictures are kept there for a look.
TEST_F(DBGridTest, AGridAndARecordSheetDrawOffscreen) {
    model.SetMultiSelect(true);
    model.SetMarked(1, true);
    model.SetMarked(3, true);
    grid.resizeColumnsToContents();

    QWidget sheet;
    auto* form = new QFormLayout(&sheet);
    auto* surname = new ui::TDBEdit(services, &sheet);
    auto* start = new ui::TDBDateEdit(services, &sheet);
    auto* status = new ui::TDBComboBox(services, &sheet);
    status->SetStyle(ui::TDBComboBox::TStyle::DropDownList);
    status->SetItems(GridStatuses);
    auto* current = new ui::TDBCheckBox(services, &sheet);
    current->setText("Current");
    auto* inc = new ui::TDBRadioGroup(services, &sheet);
    inc->setTitle("Leave Loading");
    inc->SetItems({"Included", "Excluded"}, {"I", "E"});
    auto* notes = new ui::TDBMemo(services, &sheet);
    form->addRow("Surname", surname);
    form->addRow("Start Date", start);
    form->addRow("Status", status);
    form->addRow("", current);
    form->addRow(inc);
    form->addRow("Notes", notes);
    surname->SetDataField("Surname");
    start->SetDataField("Start");
    status->SetDataField("Status");
    current->SetDataField("Current");
    inc->SetDataField("Inc");
    notes->SetDataField("Notes");
    for (auto* c : std::initializer_list<ui::TFieldDataLink*>{&surname->DataLink(), &start->DataLink(),
                                                               &status->DataLink(), &current->DataLink(),
                                                               &inc->DataLink(), &notes->DataLink()})
        c->SetDataSource(&source);
    // Put leaves the dataset on ID 4, which is why the checks below expect Dunn's values in the
    // sheet.
    Put(4, "Notes", "Prefers mornings.\r\nFirst aid course 2009.");
    sheet.resize(360, 380);

    // Neither widget is shown first, because grab renders a widget into a picture without a window
    // on the screen.
    const QImage gridPicture = grid.grab().toImage();
    const QImage sheetPicture = sheet.grab().toImage();
    ASSERT_FALSE(gridPicture.isNull());
    ASSERT_FALSE(sheetPicture.isNull());
    EXPECT_EQ(surname->text(), "Dunn");
    EXPECT_EQ(start->displayText(), " 5/03/2004");
    // Dunn's Inc is "I", the first of the stored values paired with the group's items, so index 0.
    EXPECT_EQ(inc->ItemIndex(), 0);
    if (const QByteArray dir = qgetenv("QUV_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(gridPicture.save(QString::fromLocal8Bit(dir) + "/grid.png"));
        EXPECT_TRUE(sheetPicture.save(QString::fromLocal8Bit(dir) + "/record-sheet.png"));
    }
}

} // namespace
