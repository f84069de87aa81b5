#include "DBControls.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QInputMethodEvent>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "TypingNotice.h"
#include "UiTestSupport.h"

#include <functional>
#include <memory>

#include "DataAwareFixture.h"
#include "DBError.h"
#include "RtlExcept.h"

namespace {

using ui::TDBComboBox;

QByteArray Png(int width, int height, const char* format = "PNG") {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

template <class W>
std::unique_ptr<W> Bound(ui::TUiServices& services, db::TDataSource& source, const char* field,
                         const std::function<void(W&)>& setUp = {}) {
    auto w = std::make_unique<W>(services);
    if (setUp) setUp(*w);
    w->SetDataSource(&source);
    w->SetDataField(field);
    return w;
}

const QStringList Statuses = {"Full Time", "Part Time", "Casual", "Contract"};

// One widget kind: what it shows for records 1, 2 and 3, the change a user
// makes, and the field's text once the record is posted.
struct TWidgetCase {
    const char* Name;
    const char* Field;
    std::function<std::unique_ptr<QWidget>(ui::TUiServices&, db::TDataSource&)> Make;
    std::function<QString(QWidget&)> Shown;
    QStringList Shows;
    std::function<void(QWidget&)> Change;
    std::string Stored;
};

template <class W>
W& As(QWidget& w) {
    return dynamic_cast<W&>(w);
}

std::vector<TWidgetCase> WidgetCases() {
    auto comboText = [](QWidget& w) { return As<QComboBox>(w).currentText(); };
    return {
        {"line edit", "Surname",
         [](auto& s, auto& d) { return Bound<ui::TDBEdit>(s, d, "Surname"); },
         [](QWidget& w) { return As<QLineEdit>(w).text(); }, {"Adams", "Baker", "Chen"},
         [](QWidget& w) {
             As<QLineEdit>(w).selectAll();
             QTest::keyClicks(&w, "Ames");
         },
         "Ames"},
        {"masked date edit", "Start",
         [](auto& s, auto& d) { return Bound<ui::TDBDateEdit>(s, d, "Start"); },
         [](QWidget& w) { return As<QLineEdit>(w).displayText(); }, {" 5/03/2001", " 5/03/2002", " 5/03/2003"},
         [](QWidget& w) {
             As<QLineEdit>(w).selectAll();
             QTest::keyClicks(&w, "07082010");
         },
         "7/08/2010"},
        {"two-digit year", "Start",
         [](auto& s, auto& d) {
             return Bound<ui::TDBEdit>(s, d, "Start", [](ui::TDBEdit& e) { e.SetEditMask("!99/99/00;1; "); });
         },
         [](QWidget& w) { return As<QLineEdit>(w).displayText(); }, {" 5/03/01", " 5/03/02", " 5/03/03"},
         [](QWidget& w) {
             As<QLineEdit>(w).selectAll();
             QTest::keyClicks(&w, "010299");
         },
         "1/02/1999"},
        {"memo", "Notes",
         [](auto& s, auto& d) { return Bound<ui::TDBMemo>(s, d, "Notes"); },
         [](QWidget& w) { return As<QPlainTextEdit>(w).toPlainText(); }, {"Line 1\nLine 2", "", ""},
         [](QWidget& w) {
             As<QPlainTextEdit>(w).moveCursor(QTextCursor::End);
             QTest::keyClicks(&w, "!");
             QTest::keyClick(&w, Qt::Key_Return);
             QTest::keyClicks(&w, "more");
         },
         "Line 1\r\nLine 2!\r\nmore"},
        {"check box on a Boolean", "Current",
         [](auto& s, auto& d) { return Bound<ui::TDBCheckBox>(s, d, "Current"); },
         [](QWidget& w) { return QString::number(As<QCheckBox>(w).isChecked()); }, {"1", "0", "1"},
         [](QWidget& w) { As<QCheckBox>(w).click(); }, "False"},
        {"check box with values", "Inc",
         [](auto& s, auto& d) {
             return Bound<ui::TDBCheckBox>(s, d, "Inc", [](ui::TDBCheckBox& c) { c.SetValues("i;Y", " "); });
         },
         [](QWidget& w) { return QString::number(As<QCheckBox>(w).isChecked()); }, {"1", "0", "0"},
         [](QWidget& w) { As<QCheckBox>(w).click(); }, " "},
        {"pick list", "Status",
         [](auto& s, auto& d) {
             return Bound<TDBComboBox>(s, d, "Status", [](TDBComboBox& c) {
                 c.SetStyle(TDBComboBox::TStyle::DropDownList);
                 c.SetItems(Statuses);
             });
         },
         comboText, {"Full Time", "Casual", "Part Time"},
         [](QWidget& w) { emit As<QComboBox>(w).activated(3); }, "Contract"},
        {"editable combo, typed", "Status",
         [](auto& s, auto& d) {
             return Bound<TDBComboBox>(s, d, "Status", [](TDBComboBox& c) { c.SetItems(Statuses); });
         },
         comboText, {"Full Time", "Casual", "part time"},
         [](QWidget& w) {
             As<QComboBox>(w).lineEdit()->selectAll();
             QTest::keyClicks(As<QComboBox>(w).lineEdit(), "Temp");
         },
         "Temp"},
        {"editable combo, chosen", "Status",
         [](auto& s, auto& d) {
             return Bound<TDBComboBox>(s, d, "Status", [](TDBComboBox& c) { c.SetItems(Statuses); });
         },
         comboText, {"Full Time", "Casual", "part time"},
         [](QWidget& w) { emit As<QComboBox>(w).activated(2); }, "Casual"},
        {"radio group", "Status",
         [](auto& s, auto& d) {
             return Bound<ui::TDBRadioGroup>(s, d, "Status", [](ui::TDBRadioGroup& g) { g.SetItems(Statuses); });
         },
         [](QWidget& w) { return QString::number(As<ui::TDBRadioGroup>(w).ItemIndex()); }, {"0", "2", "-1"},
         [](QWidget& w) { w.findChildren<QRadioButton*>().at(3)->click(); }, "Contract"},
        {"radio group with values", "Inc",
         [](auto& s, auto& d) {
             return Bound<ui::TDBRadioGroup>(s, d, "Inc", [](ui::TDBRadioGroup& g) {
                 g.SetItems({"Included", "Excluded"}, {"I", "E"});
             });
         },
         [](QWidget& w) { return QString::number(As<ui::TDBRadioGroup>(w).ItemIndex()); }, {"0", "1", "-1"},
         [](QWidget& w) { w.findChildren<QRadioButton*>().at(1)->click(); }, "E"},
        {"wide text edit", "Alias",
         [](auto& s, auto& d) { return Bound<ui::TDBEdit>(s, d, "Alias"); },
         [](QWidget& w) { return As<QLineEdit>(w).text(); }, {"", "", ""},
         [](QWidget& w) { TypeText(&w, QStringLiteral("\u0101\u4e2d")); }, "?"},
    };
}

class DBControlsTest : public DataAwareTest {
protected:
    void SetUp() override {
        DataAwareTest::SetUp();
        Put(1, "Notes", "Line 1\r\nLine 2");
        ds.First();
    }
    void Goto(int id) { ASSERT_TRUE(ds.Locate("ID", rtl::Variant(id), 0)); }
};

TEST_F(DBControlsTest, EachWidgetShowsItsFieldEditsOnTheFirstChangeAndPosts) {
    for (const TWidgetCase& c : WidgetCases()) {
        SCOPED_TRACE(c.Name);
        auto widget = c.Make(services, source);
        for (int id = 1; id <= 3; ++id) {
            Goto(id);
            EXPECT_EQ(c.Shown(*widget), c.Shows[id - 1]) << "record " << id;
        }
        Goto(1);
        const std::string original = F(c.Field).AsString();
        ASSERT_EQ(ds.State(), db::dsBrowse);
        c.Change(*widget);
        EXPECT_EQ(ds.State(), db::dsEdit);
        ds.Post();
        if (std::string(c.Field) == "Alias")
            EXPECT_EQ(F(c.Field).AsWideString(), u"\u0101\u4e2d");
        else
            EXPECT_EQ(F(c.Field).AsString(), c.Stored);
        EXPECT_TRUE(fake.Messages.Shown.empty()) << Shown().toStdString();
        // The widget follows the record it was moved to and back.
        const QString after = c.Shown(*widget);
        Goto(2);
        EXPECT_EQ(c.Shown(*widget), c.Shows[1]);
        Goto(1);
        EXPECT_EQ(c.Shown(*widget), after);
        widget.reset();
        Put(1, c.Field, original);
    }
}

TEST_F(DBControlsTest, AChangeTheDatasetCannotTakeIsUndone) {
    struct TRefusal {
        const char* Name;
        std::function<void()> Apply;
        bool ControlReadOnly;  // an edit shows itself read-only
    };
    const TRefusal refusals[] = {
        {"read-only dataset", [&] { ds.ReadOnly = true; }, true},
        {"read-only field", [&] { F("Surname").ReadOnly = F("Status").ReadOnly = F("Current").ReadOnly = true; }, true},
        {"no AutoEdit", [&] { source.AutoEdit = false; }, false},
        {"read-only control", [] {}, true},
    };
    for (const TRefusal& r : refusals) {
        SCOPED_TRACE(r.Name);
        auto edit = Bound<ui::TDBEdit>(services, source, "Surname");
        auto box = Bound<ui::TDBCheckBox>(services, source, "Current");
        auto combo = Bound<TDBComboBox>(services, source, "Status", [](TDBComboBox& c) {
            c.SetStyle(TDBComboBox::TStyle::DropDownList);
            c.SetItems(Statuses);
        });
        if (std::string(r.Name) == "read-only control")
            for (ui::TFieldDataLink* link : {&edit->DataLink(), &box->DataLink(), &combo->DataLink()})
                link->SetReadOnly(true);
        r.Apply();
        edit->DataLink().SetFieldName("Surname");  // the field's read-only flag is read again
        EXPECT_EQ(edit->isReadOnly(), r.ControlReadOnly);

        edit->selectAll();
        QTest::keyClicks(edit.get(), "Zed");
        box->click();
        emit combo->activated(2);
        EXPECT_EQ(ds.State(), db::dsBrowse);
        EXPECT_EQ(edit->text(), "Adams");
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(combo->currentText(), "Full Time");
        EXPECT_EQ(F("Surname").AsString(), "Adams");

        ds.ReadOnly = false;
        source.AutoEdit = true;
        F("Surname").ReadOnly = F("Status").ReadOnly = F("Current").ReadOnly = false;
    }
}

TEST_F(DBControlsTest, ACharacterTheCodePageCannotHoldIsRefusedAsItIsTypedAndTheKeysAfterItGoIn) {
    // Refused with a note beside the box, never a message that would take
    // the keys typed after it.
    const QString note = QStringLiteral("The character '\u1ec5' cannot be stored, so it was left out.");
    auto edit = Bound<ui::TDBEdit>(services, source, "Surname");
    edit->end(false);
    TypeText(edit.get(), QStringLiteral("s\u1ec5n"));
    EXPECT_EQ(edit->text(), "Adamssn");
    EXPECT_EQ(ui::TypingNotice(edit.get()), note);

    auto memo = Bound<ui::TDBMemo>(services, source, "Notes");
    memo->moveCursor(QTextCursor::End);
    TypeText(memo.get(), QStringLiteral("\u1ec5!"));
    EXPECT_EQ(memo->toPlainText(), "Line 1\nLine 2!");
    EXPECT_EQ(ui::TypingNotice(memo.get()), note);

    auto combo = Bound<TDBComboBox>(services, source, "Status");
    combo->lineEdit()->end(false);
    TypeText(combo->lineEdit(), QStringLiteral("\u1ec5s"));
    EXPECT_EQ(combo->currentText(), "Full Times");
    EXPECT_EQ(ui::TypingNotice(combo.get()), note);

    // An input method's text: the rest of it goes in.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("\u0101z"));
    QCoreApplication::sendEvent(edit.get(), &composed);
    EXPECT_EQ(edit->text(), "Adamssnz");
    EXPECT_EQ(ui::TypingNotice(edit.get()), QStringLiteral("The character '\u0101' cannot be stored, so it was left out."));
    EXPECT_TRUE(fake.Messages.Shown.empty());

    // Pasted text holding one is refused whole, with the message naming it.
    edit->end(false);
    edit->insert(QStringLiteral("\u0101"));
    EXPECT_EQ(edit->text(), "Adamssnz");
    EXPECT_EQ(Shown(), QStringLiteral("The character '\u0101' (U+0101) at position 9 cannot be stored."));

    // A wide field takes any character; only what was accepted is written.
    auto alias = Bound<ui::TDBEdit>(services, source, "Alias");
    TypeText(alias.get(), QStringLiteral("\u1ec5"));
    EXPECT_EQ(alias->text(), QStringLiteral("\u1ec5"));
    ds.Post();
    EXPECT_EQ(F("Surname").AsString(), "Adamssnz");
    EXPECT_EQ(F("Notes").AsString(), "Line 1\r\nLine 2!");
    EXPECT_EQ(F("Status").AsString(), "Full Times");
}

TEST_F(DBControlsTest, EditsTakeTheFieldsSizeAndWriteWhenLeft) {
    QWidget form;
    auto* surname = new ui::TDBEdit(services, &form);
    auto* inc = new ui::TDBEdit(services, &form);
    auto* rate = new ui::TDBEdit(services, &form);
    for (auto [edit, field] : {std::pair{surname, "Surname"}, {inc, "Inc"}, {rate, "Rate"}}) {
        edit->SetDataSource(&source);
        edit->SetDataField(field);
    }
    EXPECT_EQ(surname->maxLength(), 10);
    EXPECT_EQ(inc->maxLength(), 1);
    EXPECT_EQ(rate->maxLength(), 32767);

    int changes = 0;
    source.OnDataChange = [&](db::TDataSource&, db::TField* field) { changes += field != nullptr; };
    form.show();
    QApplication::setActiveWindow(&form);
    surname->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    surname->selectAll();
    QTest::keyClicks(surname, "Abernethy-Smith");
    EXPECT_EQ(surname->text(), "Abernethy-");
    EXPECT_EQ(F("Surname").AsString(), "Adams");  // not written while typing
    rate->setFocus();
    EXPECT_EQ(F("Surname").AsString(), "Abernethy-");
    EXPECT_EQ(changes, 1);

    // The edit text while focused, the display text otherwise.
    auto* start = new ui::TDBEdit(services, &form);
    F("Start").OnGetText = [](db::TField& f, std::string& text, bool display) {
        text = (display ? "on " : "") + f.AsString();
    };
    start->SetDataSource(&source);
    start->SetDataField("Start");
    start->show();
    EXPECT_EQ(start->text(), "on 5/03/2001");
    start->setFocus();
    EXPECT_EQ(start->text(), "5/03/2001");

    // A value the field refuses is reported on leaving and stays typed.
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, "1.2.3");
    surname->setFocus();
    EXPECT_EQ(Shown(), "'1.2.3' is not a valid floating point value for field 'Rate'");
    EXPECT_EQ(rate->text(), "1.2.3");
    EXPECT_THROW(ds.Post(), db::EDatabaseError);
    rate->selectAll();
    QTest::keyClicks(rate, "7");
    ds.Post();
    EXPECT_EQ(F("Rate").AsFloat(), 7.0);

    // A required field left empty sends the focus to its edit.
    F("Inc").Required = true;
    ds.Edit();
    F("Inc").Clear();
    EXPECT_THROW(ds.Post(), db::EDatabaseError);
    EXPECT_TRUE(inc->hasFocus());
    ds.Cancel();
}

TEST_F(DBControlsTest, AMaskedDateLeftBlankClearsTheFieldAndAnInvalidDateStopsThePost) {
    ui::TDBDateEdit edit(services);
    edit.SetDataSource(&source);
    edit.SetDataField("Start");
    edit.selectAll();
    QTest::keyClicks(&edit, "31022009");
    EXPECT_EQ(edit.displayText(), "31/02/2009");
    EXPECT_THROW(ds.Post(), rtl::Exception);
    EXPECT_EQ(ds.State(), db::dsEdit);
    EXPECT_EQ(edit.displayText(), "31/02/2009");
    EXPECT_EQ(F("Start").AsDateTime(), rtl::EncodeDate(2001, 3, 5));

    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.displayText(), "  /  /    ");
    ds.Post();
    EXPECT_TRUE(F("Start").IsNull());
    EXPECT_EQ(edit.displayText(), "  /  /    ");
}

TEST_F(DBControlsTest, AnEmptyMaskedDateTakesADateTypedAfterTabOrAClick) {
    // Showing the field's edit text on entry must not leave the cursor past the mask.
    for (const bool byTab : {true, false}) {
        SCOPED_TRACE(byTab ? "Tab" : "click");
        Put(1, "Start", "");
        Goto(1);
        QWidget window;
        auto* before = new QLineEdit(&window);
        auto* edit = new ui::TDBDateEdit(services, &window);
        edit->setMinimumWidth(300);
        edit->SetDataSource(&source);
        edit->SetDataField("Start");
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(edit);
        ASSERT_TRUE(ShowActive(window));
        before->setFocus();
        if (byTab)
            QTest::keyClick(before, Qt::Key_Tab);
        else
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() / 2, edit->height() / 2));
        ASSERT_TRUE(edit->hasFocus());
        QTest::keyClicks(edit, "15031990");
        QTest::keyClick(edit, Qt::Key_Tab);
        ds.Post();
        EXPECT_EQ(F("Start").AsDateTime(), rtl::EncodeDate(1990, 3, 15));
    }
}

TEST_F(DBControlsTest, CheckBoxesWithTheirOwnValuesOnOneFieldShowWhichHoldsIt) {
    // Inclusion and exclusion of one item share a field: ticking one unticks the other.
    auto included = Bound<ui::TDBCheckBox>(services, source, "Inc", [](ui::TDBCheckBox& c) { c.SetValues("I", " "); });
    auto excluded = Bound<ui::TDBCheckBox>(services, source, "Inc", [](ui::TDBCheckBox& c) { c.SetValues("E", " "); });
    EXPECT_TRUE(included->isChecked());
    EXPECT_FALSE(excluded->isChecked());
    excluded->click();
    EXPECT_EQ(F("Inc").AsString(), "E");
    EXPECT_FALSE(included->isChecked());
    EXPECT_TRUE(excluded->isChecked());
    included->click();
    EXPECT_EQ(F("Inc").AsString(), "I");
    EXPECT_TRUE(included->isChecked());
    EXPECT_FALSE(excluded->isChecked());
    included->click();
    EXPECT_EQ(F("Inc").AsString(), " ");
    EXPECT_FALSE(included->isChecked() || excluded->isChecked());
    ds.Post();

    // A text field holding "True" and "False" for a ticked and a clear box.
    auto logical = Bound<ui::TDBCheckBox>(services, source, "Status");
    EXPECT_FALSE(logical->isChecked());
    logical->click();
    EXPECT_EQ(F("Status").AsString(), "True");
    logical->click();
    EXPECT_EQ(F("Status").AsString(), "False");
}

TEST_F(DBControlsTest, APictureShowsFromAGraphicBlobAndTakesNewPictureBytes) {
    struct TBlob {
        const char* Name;
        QByteArray Bytes;
        QSize Size;  // empty: no picture
    };
    const QByteArray png = Png(4, 3);
    const TBlob blobs[] = {
        {"PNG", png, {4, 3}},
        {"BMP", Png(5, 2, "BMP"), {5, 2}},
        {"JPEG", Png(6, 6, "JPG"), {6, 6}},
        {"PNG after a header", QByteArray(8, '\x01') + png, {4, 3}},
        {"header too long", QByteArray(65, '\x01') + png, {}},
        {"damaged", png.left(20) + QByteArray(40, '\xff'), {}},
        {"empty", {}, {}},
    };
    for (const TBlob& b : blobs) {
        SCOPED_TRACE(b.Name);
        const QImage image = ui::PictureFromBlob(b.Bytes);
        EXPECT_EQ(image.isNull(), b.Size.isEmpty());
        if (!image.isNull()) {
            EXPECT_EQ(image.size(), b.Size);
        }
    }

    ds.Edit();
    F("Photo").SetAsBytes(rtl::VariantBytes(png.begin(), png.end()));
    ds.Post();
    auto image = Bound<ui::TDBImage>(services, source, "Photo");
    EXPECT_TRUE(image->HasPicture());
    EXPECT_EQ(image->pixmap().size(), QSize(4, 3));
    ds.Next();
    EXPECT_FALSE(image->HasPicture());

    const QByteArray other = Png(2, 2);
    image->SetPicture(other);
    EXPECT_EQ(ds.State(), db::dsEdit);
    EXPECT_EQ(image->pixmap().size(), QSize(2, 2));
    ds.Post();
    const rtl::VariantBytes stored = F("Photo").AsBytes();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.data()), static_cast<qsizetype>(stored.size())), other);
}

TEST_F(DBControlsTest, ALookupComboListsOneDatasetAndWritesTheChosenKeyIntoAnother) {
    testdata::TMemDataSet people;
    db::TDataSource peopleSource;
    peopleSource.SetDataSet(&people);
    people.FieldDefs().Add("ID", db::ftInteger);
    people.FieldDefs().Add("Name", db::ftString, 20);
    people.Open();
    int id = 0;
    for (const char* name : {"Ann Lee", "Bob Ray", "Ann Lee", "Cy Orr"})
        people.AppendRecord({rtl::Variant(++id), rtl::Variant(std::string(name))});
    people.First();

    // Unbound, as a chooser: nothing shows until a name is chosen; choosing
    // moves the list to the first record of that name.
    ui::TDBLookupComboBox chooser(services);
    chooser.SetListSource(&peopleSource);
    chooser.SetKeyField("Name");
    chooser.SetListField("Name");
    chooser.SetDropDownCount(12);
    EXPECT_EQ(chooser.count(), 4);
    EXPECT_EQ(chooser.maxVisibleItems(), 12);
    EXPECT_EQ(chooser.currentIndex(), -1);
    EXPECT_EQ(chooser.currentText(), "");
    emit chooser.activated(2);
    EXPECT_EQ(people.FieldByName("ID").AsInteger(), 1);
    EXPECT_EQ(chooser.currentText(), "Ann Lee");
    emit chooser.activated(3);
    EXPECT_EQ(people.FieldByName("ID").AsInteger(), 4);
    EXPECT_EQ(chooser.KeyText(), "Cy Orr");
    people.Close();
    people.Open();
    EXPECT_EQ(chooser.currentText(), "Cy Orr");

    // Bound to a field: it shows the list text of the field's key.
    ui::TDBLookupComboBox lookup(services);
    lookup.SetListSource(&peopleSource);
    lookup.SetKeyField("ID");
    lookup.SetListField("Name");
    lookup.SetDataSource(&source);
    lookup.SetDataField("Rate");  // holds 12.5, which no person has
    EXPECT_EQ(lookup.currentIndex(), -1);
    emit lookup.activated(1);
    EXPECT_EQ(ds.State(), db::dsEdit);
    EXPECT_EQ(F("Rate").AsFloat(), 2.0);
    EXPECT_EQ(lookup.currentText(), "Bob Ray");
    ds.Post();
    ds.Next();
    EXPECT_EQ(lookup.currentIndex(), -1);
    Put(2, "Rate", "4");
    EXPECT_EQ(lookup.currentText(), "Cy Orr");
}

} // namespace
