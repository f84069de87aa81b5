// The staff reports list and the report preview offscreen: previewing with
// zoom and page moves, printing a page range into a recording sink, PDF
// and CSV files, the record sheet and compliance report read from their
// prepared pages, and screenshots of the preview.
#include "WindowScreenshots.h"
#include "StaffTestSupport.h"

#include "DM1.h"
#include "FileDialogs.h"
#include "PageView.h"
#include "PrintJob.h"
#include "StaffGrid.h"
#include "StaffLifecycle.h"
#include "StaffReminders.h"
#include "StaffReportLayouts.h"
#include "StaffReports.h"
#include "StaffSql.h"
#include "UiFakes.h"
#include "UiServices.h"
#include "UiTestSupport.h"
#include "frmReportPreview.h"
#include "frmSFMReports.h"
#include "frmStaffFileManager.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <map>

namespace {

// Fixed date behind the dated expectations. The tests pass it to the Prepare functions, and the
// fake clock is set to the same day, so moving it would change results such as the 181 days that
// make Recent's 0.5 years.
const QDate Today(2025, 7, 1);

// Swaps the base fixture's data module for one built on its own Ui, then puts a single preview on
// top of it. The list windows made by List() share that preview, and its printed pages land in
// Sink, where a test can read them back.
class ReportWindows : public TStaffFixture {
protected:
    ReportWindows()
    {
        // The base fixture is stopped before DM is replaced. The new module is built on this
        // class's Ui, the one Fakes is attached to, so the messages and dialogs a test sets up are
        // the ones the windows meet.
        Stop();
        DM = std::make_unique<TDMGeneral>(Context, Settings, Ui, CompanyPrompt);
        DM->DataModuleCreate();
        // Nine in the morning of Today: a date taken from the clock and one passed as an argument
        // then agree.
        Fakes.Clock.Time = QDateTime(Today, QTime(9, 0));
        Preview = std::make_unique<TReportPreview>(Context, *DM, Ui, &Sink);
    }
    ~ReportWindows() override
    {
        // Preview was built on *DM, so it goes before Stop and before the base class is torn down.
        Preview.reset();
        Stop();
    }
    // Members enough to fill several pages.
    void AddMembers(int count)
    {
        // The number is padded to three digits, so text order equals number order: n = 7 gives
        // Member007, which sorts before Member010. Odd numbers go to Sales and even ones to
        // Kitchen. A second call starts again at Member000 and so adds a member with the same
        // name.
        for (int n = 0; n < count; ++n)
            AddMember("0", QStringLiteral("Member%1").arg(n, 3, 10, QLatin1Char('0')).toStdString(), "Test",
                      n % 2 ? "Sales" : "Kitchen");
    }
    // Makes a new list window over the shared Preview. FormShow is called directly because the
    // window itself is not shown here; after it the reports are listed and the first row is
    // current.
    std::unique_ptr<TfrmSFMRep> List()
    {
        auto list = std::make_unique<TfrmSFMRep>(Context, *DM, Ui, *Preview);
        list->FormShow();
        return list;
    }
    QString File(const char* name) const { return Folder + QLatin1Char('/') + QLatin1String(name); }
    // Looks the member up in the database file through a probe, apart from the data module under
    // test. The surname is a bound parameter, so a name with an apostrophe such as O'Brien needs
    // no escaping. The number comes back as text.
    std::string StaffValueOf(const std::string& surname)
    {
        return TDatabaseProbe(DatabaseFile())
            .Value("SELECT StaffID FROM Staff WHERE StaffSurname=:S", {TSqlParam::Text("S", surname)});
    }

    // The order of these members matters: Fakes is built on Ui, and Preview gets a pointer to
    // Sink. Members are destroyed in reverse, so whatever is referred to outlives what refers to
    // it.
    ui::TUiServices Ui;
    ui::TFakeUi Fakes{Ui};
    ui::RecordingPageSink Sink;
    std::unique_ptr<TReportPreview> Preview;
};

// The pages a PDF file holds.
int PdfPages(const QString& path)
{
    // A file that can't be opened or doesn't begin with %PDF gives -1, which can't be mistaken for
    // a page count.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("%PDF"))
        return -1;
    // Counts the page dictionaries that stand as plain text in the file. [^s] keeps out the /Pages
    // nodes of the page tree. Latin-1 turns each byte into one character, so binary streams don't
    // upset the search.
    return int(QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

} // namespace

TEST_F(ReportWindows, PreviewZoomsAndMovesThroughThePages)
{
    AddMembers(120);
    auto list = List();
    ASSERT_EQ(list->lisReports->count(), 12);
    EXPECT_EQ(list->lisReports->item(11)->text(), "Critical Dates (by date)");
    EXPECT_EQ(list->lisReports->currentRow(), 0);
    list->lisReports->setCurrentRow(1);
    // The callback is queued before the click, because butPreview opens the dialog modally and the
    // checks have to run while it is open. An ASSERT in here leaves the lambda, not the test.
    Fakes.Modal.Expect([&](QDialog& dialog) {
        ASSERT_EQ(&dialog, Preview.get());
        ui::PageView& view = *Preview->frPreview;
        const int pages = view.PageCount();
        ASSERT_GT(pages, 2);
        EXPECT_EQ(Preview->CurrentReport()->Title(), "Current Staff Report (by payroll no.)");
        EXPECT_EQ(Preview->windowTitle(), "Brindlemoor Tessaline - Report Preview");
        struct TStep {
            QPushButton* Button;
            int Page;
        };
        // Starts on page 0 and runs in sequence, each step going on from the page the last one
        // reached. Next from the last page and Previous from the first must stay where they are,
        // hence pages - 1 and 0 twice.
        const TStep steps[] = {{Preview->suiButton5, 1}, {Preview->suiButton5, 2}, {Preview->suiButton4, 1},
                               {Preview->butLast, pages - 1}, {Preview->suiButton5, pages - 1},
                               {Preview->butFirst, 0}, {Preview->suiButton4, 0}};
        for (const TStep& step : steps) {
            step.Button->click();
            EXPECT_EQ(view.CurrentPage(), step.Page) << step.Button->text().toStdString();
        }
        // Zoom Out steps down only from above 80.
        const int zooms[][2] = {{100, 90}, {85, 75}, {81, 71}, {80, 80}, {60, 60}};
        // The limit is tested before the step of ten is taken: 81 is above 80 and drops to 71,
        // while 80 itself stays.
        for (const auto& z : zooms) {
            view.SetZoom(z[0]);
            Preview->suiButton3->click();
            EXPECT_EQ(view.Zoom(), z[1]) << z[0];
        }
        // The loop above ends with the zoom at 60, so one step in gives 70.
        Preview->suiButton2->click();
        EXPECT_EQ(view.Zoom(), 70);
        Preview->spb100->click();
        EXPECT_EQ(view.Zoom(), 100);
        Preview->suiButton1->click();
    });
    list->butPreview->click();
    EXPECT_EQ(Preview->Tag, 1);
    // Shows that the callback really ran. Had the dialog not opened, the checks inside it would
    // have been skipped without a failure.
    EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
}

// The preview's 100 per cent shows a page at its real size, and a landscape
// page wider than the view whole across, with nothing cut at the right.
TEST_F(ReportWindows, AtItsHundredPerCentThePreviewShowsThePageWholeAcross)
{
    // The size is fixed and the window shown first, so that the viewport has a real laid-out width
    // to compare the page with.
    Preview->resize(1000, 720);
    Preview->show();
    for (const auto& [index, landscape] : {std::pair{1, false}, std::pair{2, true}}) {
        // A structured binding can't be captured by reference before C++20, so index is copied
        // into the lambda under its own name.
        Preview->Prepare([&, index = index] { return PrepareStaffReport(*DM, index, Today); });
        // Starts from another zoom, so the click has to bring about the result and can't pass on a
        // zoom that was already right.
        Preview->frPreview->SetZoom(150);
        QTest::mouseClick(Preview->spb100, Qt::LeftButton);
        ui::PageView& view = *Preview->frPreview;
        EXPECT_LE(view.PageRect(0).width(), view.viewport()->width()) << index;
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << index;
        // Report 1 is portrait and fits at exactly 100. Report 2 is landscape and too wide for
        // this view, so the button has to settle on less than 100 for the whole width to show.
        if (landscape)
            EXPECT_LT(view.Zoom(), 100);
        else
            EXPECT_EQ(view.Zoom(), 100);
    }
}

TEST_F(ReportWindows, PrintSavePdfAndExportTakeTheSelectedReport)
{
    AddMembers(120);
    auto list = List();
    // Preview one report, then print another: the one selected prints.
    Fakes.Modal.Expect([&](QDialog& dialog) { dialog.reject(); });
    list->butPreview->click();
    // The preview still holds the report of row 0 at this point; printing has to build row 3
    // instead of reusing it.
    list->lisReports->setCurrentRow(3);
    // The range is put on the preview's own printer before the click. The print dialog is faked,
    // so nothing else would choose these pages.
    Preview->Printer().setPrintRange(QPrinter::PageRange);
    Preview->Printer().setFromTo(2, 3);
    Fakes.PrintDialogs.Answer(true);
    list->butPrintSelected->click();
    ASSERT_EQ(Sink.Sheets.size(), 2u);
    EXPECT_EQ(Sink.Titles.back(), "Length of Service Report");
    // Read after printing, when the preview's current report is the one just printed and no longer
    // the one previewed first.
    const int pages = Preview->CurrentReport()->PageCount();
    EXPECT_TRUE(Sink.Sheets[0].Text.contains(QStringLiteral("Page 2 of %1").arg(pages)));
    // Page numbers in the range and in the footer count from 1, a sheet's Index from 0: pages 2 to
    // 3 give two sheets, and the second has index 2.
    EXPECT_EQ(Sink.Sheets[1].Index, 2);
    ASSERT_EQ(Fakes.PrintDialogs.Asked.size(), 1u);
    EXPECT_EQ(Fakes.PrintDialogs.Asked[0].Options.PageCount, pages);
    // Cancelled: nothing more printed.
    Fakes.PrintDialogs.Answer(false);
    list->butPrintSelected->click();
    EXPECT_EQ(Sink.Sheets.size(), 2u);

    // Save PDF: the name typed gets ".pdf"; an existing file is replaced only on Yes.
    list->lisReports->setCurrentRow(2);
    Fakes.FileDialogs.Answer(File("status"));
    list->butSavePDF->click();
    EXPECT_EQ(Fakes.FileDialogs.Asked.back().Request.Title, "Save As PDF");
    EXPECT_EQ(Fakes.FileDialogs.Asked.back().Request.FileName, "Employment Status Report.pdf");
    EXPECT_EQ(PdfPages(File("status.pdf")), Preview->CurrentReport()->PageCount());
    // Cut to ten bytes as a marker. If the answer No were ignored, the rewritten PDF would be far
    // larger than that.
    QFile::resize(File("status.pdf"), 10);
    Fakes.FileDialogs.Answer(File("status.pdf"));
    Fakes.Messages.Answer(ui::mrNo);
    list->butSavePDF->click();
    EXPECT_EQ(QFileInfo(File("status.pdf")).size(), 10);
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, "The file already exist, replace?");
    EXPECT_EQ(Fakes.Messages.Shown.back().Caption, "Warning");
    // The preview's own Save as PDF builds the current report again.
    Fakes.FileDialogs.Answer(File("status.pdf"));
    Fakes.Messages.Answer(ui::mrYes);
    Preview->suiButton8->click();
    // Ten bytes are too few to hold a page dictionary, so PdfPages would give 0 had the cut file
    // been left in place. More than one page means it was written anew.
    EXPECT_GT(PdfPages(File("status.pdf")), 1);

    // CSV: the header line and a record a member; a refused overwrite keeps the file.
    list->lisReports->setCurrentRow(0);
    Fakes.FileDialogs.Answer(File("current.csv"));
    list->butExport->click();
    // The name offered for a CSV file is the bare title, unlike the PDF's, which carries its
    // extension.
    EXPECT_EQ(Fakes.FileDialogs.Asked.back().Request.FileName, "Current Staff Report (alphabetical)");
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, "Report exported.");
    QFile csv(File("current.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const std::vector<QStringList> records = ReadCsv(csv.readAll());
    csv.close();
    // One header line, the 120 members added above and the three current members of the sample
    // data: 1 + 120 + 3 = 124.
    ASSERT_EQ(records.size(), 124u);
    EXPECT_EQ(records[0].join(','), "Payroll No,Surname,First Name,Department,Position,Status");
    // Column 1 is the surname. Member000 comes before the sample surnames, which start with N, S
    // and T.
    EXPECT_EQ(records[1][1], "Member000");
    // A stray Enter on the question, on the program's own box, keeps the file.
    Fakes.FileDialogs.Answer(File("current.csv"));
    // This answer goes through the real message box by key press instead of a canned reply, so
    // Return takes whichever button is the default.
    AnswerOnScreenByKeys(Ui, Fakes.Messages, Fakes.Modal, {Qt::Key_Return});
    // One more member means a new export would hold 125 records. Finding 124 below therefore
    // proves that the old file was kept, not replaced by an equal one.
    AddMembers(1);
    list->butExport->click();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, "File " + File("current.csv") + " already exists, replace?");
    EXPECT_EQ(Fakes.Messages.Shown.back().DefaultResult, ui::mrNo);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadCsv(csv.readAll()).size(), 124u);
    Fakes.VerifyAllUsed();
}

// The save dialog as the user meets it, its offered name taken with Enter:
// a report title holding a dot still gives a CSV file ending in ".csv".
TEST_F(ReportWindows, AnOfferedNameWithADotIsSavedWithItsExtension)
{
    // The offered name has no folder of its own, so the documents folder is pointed at the test's
    // folder, where File() looks for the results.
    Context.DocumentsFolder = Folder;
    // Replaces the fake file dialogs with the ones that open a QFileDialog. From here a save is
    // answered through Fakes.Modal and no longer through Fakes.FileDialogs.
    Ui.Install(std::make_unique<ui::TQtFileDialogs>(Ui));
    auto list = List();
    // Queues one answer and has to be called before each click that opens a dialog. The window is
    // made active first, since the key press goes to the widget that has the focus.
    const auto takeTheOfferedName = [&] {
        Fakes.Modal.Expect<QFileDialog>([](QFileDialog& dialog) {
            ASSERT_TRUE(ShowActive(dialog));
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Return);
        });
    };
    list->lisReports->setCurrentRow(1);
    takeTheOfferedName();
    list->butExport->click();
    takeTheOfferedName();
    list->butSavePDF->click();
    // The fake file dialogs gave way to Qt's: what they hold is not this test's.
    EXPECT_EQ(Fakes.Modal.Remaining(), 0u);
    const QString title = QStringLiteral("Current Staff Report (by payroll no.)");
    // The title ends in "no.)", so a test for a suffix finds ")" after the last dot and would take
    // the name as already having one. The next check makes sure no file was written under the bare
    // title.
    EXPECT_TRUE(QFileInfo::exists(File((title + ".csv").toUtf8().constData())));
    EXPECT_FALSE(QFileInfo::exists(File(title.toUtf8().constData())));
    EXPECT_TRUE(QFileInfo::exists(File((title + ".pdf").toUtf8().constData())));
}

TEST_F(ReportWindows, EveryActionAsksForASelection)
{
    auto list = List();
    // Clearing the selection leaves the current row of a QListWidget as it was, so row 0 is still
    // current. The buttons must go by what is selected, not by currentRow.
    list->lisReports->clearSelection();
    const std::pair<QPushButton*, const char*> cases[] = {
        {list->butPreview, "Please select the report to preview"},
        {list->butPrintSelected, "Please select the report to print"},
        {list->butSavePDF, "Please select the report to save as PDF"},
        {list->butExport, "Please select the report to export"}};
    for (const auto& [button, text] : cases) {
        button->click();
        EXPECT_EQ(Fakes.Messages.Shown.back().Text, text);
    }
    EXPECT_TRUE(Sink.Sheets.empty());
    Fakes.VerifyAllUsed();
}

TEST_F(ReportWindows, CriticalDateReportsNameTheCalendar)
{
    const int id = AddMember("0", "D'Arcy", "Anne", "Kitchen");
    InsertCriticalDate(*DM, id, {QStringLiteral("Visa renewal"), QDate(2025, 9, 1), QDate(2025, 8, 25), {}, {}});
    // Rows 10 and 11 are the two critical dates reports, the second being the one ordered by date.
    for (int index : {10, 11}) {
        const ui::PreparedReport report = PrepareStaffReport(*DM, index, Today);
        ASSERT_GE(report.PageCount(), 1);
        const QString headers = report.Texts(0, ui::ReportRole::ColumnHeader).join(QLatin1Char(' '));
        EXPECT_TRUE(headers.contains(QStringLiteral("Sent to Calendar"))) << headers.toStdString();
        EXPECT_FALSE(headers.contains(QStringLiteral("Outlook"))) << headers.toStdString();
    }
}

TEST_F(ReportWindows, RecordSheetAndComplianceReportPages)
{
    const int id = AddMember("0", "D'Arcy", "Anne", "Kitchen");
    // The later date is inserted first, so the order expected below, Licence before Visa renewal,
    // can't come from the order of insertion.
    InsertCriticalDate(*DM, id, {QStringLiteral("Visa renewal"), QDate(2025, 9, 1), QDate(2025, 8, 25), {}, {}});
    InsertCriticalDate(*DM, id, {QStringLiteral("Licence"), QDate(2025, 8, 1), {}, {}, {}});
    UpdateStaffNotes(*DM, id, QStringLiteral("Prefers mornings"));
    MarkStaffDeleted(*DM, id, QDate(2025, 6, 30), QStringLiteral("Left before starting"));

    const ui::PreparedReport sheet = PrepareRecordSheet(*DM, TStaffState::Deleted, id, Today);
    ASSERT_GE(sheet.PageCount(), 1);
    // Collected over all the pages, because where a page breaks depends on how much the sheet
    // holds.
    QStringList labels, values, captions, items;
    for (int page = 0; page < sheet.PageCount(); ++page) {
        labels << sheet.Texts(page, ui::ReportRole::FieldLabel);
        values << sheet.Texts(page, ui::ReportRole::FieldValue);
        captions << sheet.Texts(page, ui::ReportRole::TableCaption);
        for (const ui::ReportItem& item : sheet.Page(page).Items)
            if (item.Role == ui::ReportRole::Cell && item.Column == "CustomRemItem")
                items << item.Text;
    }
    EXPECT_EQ(sheet.Texts(0, ui::ReportRole::TitleLine),
              QStringList({"Sample Business", "ABN: 0", "Deleted Staff"}));
    // Checks that the label is there at all. The value is looked for on its own below, as labels
    // and values are gathered into separate lists.
    const qsizetype surname = labels.indexOf("Surname");
    ASSERT_GE(surname, 0);
    EXPECT_TRUE(values.contains("D'Arcy"));
    EXPECT_TRUE(labels.contains("Termination Date"));
    for (const char* line : {"Prefers mornings", "Deleted: 30/06/2025",
                             "**************Deleted Notes******************", "Left before starting"})
        EXPECT_TRUE(values.contains(QString::fromLatin1(line))) << line;
    // Both captions appear once in the whole sheet, the archived table's too, although no date was
    // archived here.
    EXPECT_EQ(captions, QStringList({"Critical Dates", "Archived Critical Dates"}));
    EXPECT_EQ(items, QStringList({"Licence", "Visa renewal"}));
    // A current member's sheet has no termination section.
    const ui::PreparedReport current = PrepareRecordSheet(*DM, TStaffState::Current, 1, Today);
    EXPECT_FALSE(current.Texts(0, ui::ReportRole::SectionHeading).contains("Termination"));

    // D'Arcy was marked deleted above and so must be missing from this report and the next. The
    // three members left are the sample data's current staff.
    const ui::PreparedReport compliance = PrepareStaffReport(*DM, ComplianceReportIndex, Today);
    ASSERT_EQ(compliance.PageCount(), 1);
    EXPECT_EQ(compliance.PageLayout(0).orientation(), QPageLayout::Landscape);
    QStringList names, offers;
    for (const ui::ReportItem& item : compliance.Page(0).Items) {
        if (item.Role == ui::ReportRole::Cell && item.Column == "CNAME")
            names << item.Text;
        if (item.Role == ui::ReportRole::Cell && item.Column == "SignedLOF")
            offers << item.Text;
    }
    EXPECT_EQ(names, QStringList({"Nguyen O.", "Sharma P.", "Thompson J."}));
    EXPECT_EQ(offers, QStringList({"Yes", "Yes", "Yes"}));
    EXPECT_EQ(compliance.Texts(0, ui::ReportRole::Summary), QStringList{"Staff: 3"});

    // Grouped by status, a footer under each group.
    const ui::PreparedReport status = PrepareStaffReport(*DM, 2, Today);
    EXPECT_EQ(status.Texts(0, ui::ReportRole::GroupHeader),
              QStringList({"Status: Casual", "Status: Full Time", "Status: Part Time"}));
    // The three remaining members have three different statuses, so each group counts one.
    EXPECT_EQ(status.Texts(0, ui::ReportRole::GroupFooter), QStringList({"1 staff", "1 staff", "1 staff"}));
}

// The columns a layout prints, by table: its tables' columns and group keys,
// and its sections' fields.
std::map<QString, QStringList> PrintedColumns(const ui::ReportLayout& layout)
{
    // Column names are put in lower case here and again by the caller, so a difference in case
    // between query and layout doesn't count. Blocks that are neither table nor section add
    // nothing, and neither do fields without a column.
    std::map<QString, QStringList> printed;
    for (const ui::ReportBlock& block : layout.Blocks) {
        if (const auto* table = std::get_if<ui::ReportTableBlock>(&block)) {
            for (const ui::ReportColumn& column : table->Columns)
                printed[table->Table] << column.Source.toLower();
            if (table->Group)
                printed[table->Table] << table->Group->KeyColumn.toLower();
        }
        if (const auto* section = std::get_if<ui::ReportSection>(&block))
            for (const ui::ReportField& field : section->Fields)
                if (!field.Column.isEmpty())
                    printed[section->Table] << field.Column.toLower();
    }
    return printed;
}

// Every report prints the columns its query returns; the record sheet's
// notes and inclusions come through its variables, and the birthday
// reports' month number only orders their rows.
TEST_F(ReportWindows, EveryLayoutPrintsTheColumnsOfItsQuery)
{
    const auto expectPrinted = [](const ui::ReportData& data, const ui::ReportLayout& layout,
                                  const QStringList& unprinted, const std::string& report) {
        // Goes from the data to the layout: a column the query returns must be printed, be listed
        // in unprinted or begin with StaffID. A column that a layout prints but no query returns
        // isn't looked for here.
        const std::map<QString, QStringList> printed = PrintedColumns(layout);
        for (const auto& [name, table] : data.Tables)
            for (const QString& column : table.Columns)
                if (!unprinted.contains(column, Qt::CaseInsensitive) && !column.startsWith(QLatin1String("StaffID"))) {
                    // The table is looked up with count first, because at() throws for a table the
                    // layout doesn't print.
                    EXPECT_TRUE(printed.count(name) && printed.at(name).contains(column.toLower()))
                        << report << ": " << column.toStdString();
                }
    };
    InsertCriticalDate(*DM, 1, {QStringLiteral("Visa renewal"), QDate(2025, 9, 1), QDate(2025, 8, 25), {}, {}});
    for (int index = 0; index < StaffReportCount; ++index)
        expectPrinted(StaffReportData(*DM, index, Today), StaffReportLayout(index), {QStringLiteral("OMo")},
                      ReportNames[std::size_t(index)]);
    // O'Brien is a terminated member of the sample data. stoi throws on an empty text, so a
    // missing member stops the test here.
    const int terminated = std::stoi(StaffValueOf("O'Brien"));
    const ui::ReportData sheet = RecordSheetData(*DM, TStaffState::Terminated, terminated, Today);
    // The record sheet's layout is made from its data, so the same sheet object has to go to both
    // arguments.
    expectPrinted(sheet, RecordSheetLayout(sheet),
                  {"StaffABN", "StaffNotes", "StaffDeleteDate", "StaffDeleteNote", "StaffIncShiftPenalties",
                   "StaffIncLeaveLoading", "StaffIncOvertime", "StaffIncPublicHoliday", "StaffIncSuperannuation"},
                  "record sheet");
}

// The critical dates by date name the member of each date, and a long item
// is printed whole on as many lines as it takes, never cut short.
TEST_F(ReportWindows, CriticalDatesPrintTheMemberAndTheWholeItem)
{
    // Long enough to need several lines in its column, with spaces where it can be broken.
    const QString item = QStringLiteral("Responsible Service of Alcohol certificate renewal with the council and the "
                                        "liquor licensing office, both copies filed");
    const int id = AddMember("0", "Kowalczyk-Brightwater", "Alexandria", "Kitchen & Bar Front of House");
    InsertCriticalDate(*DM, id, {item, QDate(2025, 9, 1), QDate(2025, 8, 25), {}, {}});
    for (int index : {10, 11}) {
        const ui::PreparedReport report = PrepareStaffReport(*DM, index, Today);
        // A wrapped cell comes back as one text per line, gathered here in order under its column.
        std::map<QString, QStringList> cells;
        for (const ui::ReportItem& cell : report.Page(0).Items)
            if (cell.Role == ui::ReportRole::Cell)
                cells[cell.Column] << cell.Text;
        // The surname breaks after its hyphen, where no space is lost, so its parts are joined
        // with nothing between: "Kowalczyk-" and "Brightwater". The item breaks at spaces and is
        // joined with them. A column missing from the map gives an empty list and so a failed
        // comparison.
        EXPECT_EQ(cells[QStringLiteral("staffsurname")].join(QString()), QStringLiteral("Kowalczyk-Brightwater"))
            << index;
        EXPECT_EQ(cells[QStringLiteral("stafffirstname")], QStringList{"Alexandria"}) << index;
        EXPECT_EQ(cells[QStringLiteral("CustomRemItem")].join(QLatin1Char(' ')), item) << index;
    }
    const ui::PreparedReport sheet = PrepareRecordSheet(*DM, TStaffState::Current, id, Today);
    QStringList items;
    // The sheet's item may run over to another page, so the parts are gathered from all of them.
    for (int page = 0; page < sheet.PageCount(); ++page)
        for (const ui::ReportItem& cell : sheet.Page(page).Items)
            if (cell.Role == ui::ReportRole::Cell && cell.Column == "CustomRemItem")
                items << cell.Text;
    EXPECT_EQ(items.join(QLatin1Char(' ')), item);
}

TEST_F(ReportWindows, FileManagerOpensTheRecordSheetAndTheReportsList)
{
    TStaffReminders reminders(*DM, Calendar);
    TfrmSFM sfm(Context, *DM, Ui, reminders);
    // Without a report preview the record sheet button stays disabled. SetReportPreview is what
    // turns on the two buttons and the view menu.
    EXPECT_FALSE(sfm.butRecordSheet->isEnabled());
    sfm.SetReportPreview(Preview.get());
    ASSERT_TRUE(sfm.butRecordSheet->isEnabled() && sfm.butReports->isEnabled() && sfm.mnuView->isEnabled());
    sfm.FormShow();
    // Page 1 is the terminated list; its record sheet is O'Brien's.
    sfm.SetPage(1);
    Fakes.Modal.Expect([&](QDialog&) {
        EXPECT_TRUE(Preview->CurrentReport()->PageText(0).contains("O'Brien"));
        EXPECT_TRUE(Preview->CurrentReport()->PageText(0).contains("Terminated Staff"));
    });
    sfm.butRecordSheet->click();
    // This page has no rows in the sample data, so the view action must answer with a message and
    // open no preview.
    sfm.SetPage(2);
    sfm.mnuView->trigger();
    EXPECT_EQ(Fakes.Messages.Shown.back().Text, "No records to display");
    Fakes.Modal.Expect([&](QDialog& dialog) {
        // The file manager makes the list window itself, so the test can tell it only by its type.
        auto* list = dynamic_cast<TfrmSFMRep*>(&dialog);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->windowTitle(), "Staff File Manager Reports");
    });
    sfm.butReports->click();
    Fakes.VerifyAllUsed();
}

TEST_F(ReportWindows, Screenshots)
{
    AddMembers(30);
    const int reports[] = {2, ComplianceReportIndex};
    for (int index : reports) {
        Preview->Prepare([&] { return PrepareStaffReport(*DM, index, Today); });
        Preview->resize(1100, 800);
        Preview->show();
        Preview->spb100Click();
        EXPECT_TRUE(SaveScreenshot(*Preview, QStringLiteral("report-preview-%1").arg(index)));
    }
    // The preview is still on screen at the loop's size, so it needs nothing but the new pages.
    Preview->Prepare([&] { return PrepareRecordSheet(*DM, TStaffState::Current, 1, Today); });
    EXPECT_TRUE(SaveScreenshot(*Preview, QStringLiteral("report-preview-record-sheet")));
    auto list = List();
    list->show();
    EXPECT_TRUE(SaveScreenshot(*list, QStringLiteral("staff-reports-list")));
}

TEST_F(ReportWindows, LengthOfServiceReadsInYearsWithOneDecimalAndNoneBeforeTheStart)
{
    // AddMember takes no dates, so they are written afterwards by the member's ID. An invalid
    // QDate, such as {}, is stored as a typed null, which is how a member without a start or a
    // termination is set up.
    const auto member = [&](const char* surname, const QDate& start, const QDate& termination) {
        const int id = AddMember("0", surname, "Lee", "Sales");
        DM->ExecSQLText(DM->qryTemp,
                        "UPDATE Staff SET StaffStartDate=:Start, StaffTerminationDate=:End WHERE StaffID=:ID",
                        {start.isValid() ? TSqlParam::Date("Start", DateValue(start))
                                         : TSqlParam::Null("Start", db::ftDate),
                         termination.isValid() ? TSqlParam::Date("End", DateValue(termination))
                                               : TSqlParam::Null("End", db::ftDate),
                         TSqlParam::Integer("ID", id)});
    };
    // Today is 1/07/2025.
    member("Leaver", QDate(2025, 2, 3), QDate(2026, 12, 20));  // 685 days
    member("Early", QDate(2025, 9, 1), QDate(2025, 8, 1));     // left before the start
    member("Future", QDate(2025, 8, 15), {});                  // starts next month
    member("Recent", QDate(2025, 1, 1), {});                   // 181 days
    // A member of days has served "0.0"; one without a start, nothing.
    member("Newcomer", QDate(2025, 6, 29), {});                // two days
    member("Brief", QDate(2025, 6, 2), QDate(2025, 6, 4));     // two days
    member("Sameday", QDate(2025, 6, 10), QDate(2025, 6, 10)); // left the day of the start
    member("Nostart", {}, {});

    // The length as the report's first page shows it on the member's line:
    // a number with one decimal, or nothing.
    auto list = List();
    // Shows the report through the list's own Preview button and keeps the text of its first page.
    // A line that has the surname but no decimal gives an empty string, so "no length" and "not
    // listed" remain different results.
    const auto length = [&](int report, const char* surname) {
        QString text;
        list->lisReports->setCurrentRow(report);
        Fakes.Modal.Expect([&](QDialog&) { text = Preview->CurrentReport()->PageText(0); });
        list->butPreview->click();
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String(surname))) {
                // The optional minus sign is part of the match: a negative length would come out
                // as such and fail, instead of passing for a positive one.
                const QRegularExpressionMatch years = QRegularExpression(QStringLiteral("-?\\d+\\.\\d+")).match(line);
                return years.hasMatch() ? years.captured() : QString();
            }
        // The lambda returns a value, so a fatal ASSERT can't be used. The failure is recorded and
        // a text that matches no expected length is returned.
        ADD_FAILURE() << surname << " is not on the first page of report " << report;
        return QStringLiteral("(missing)");
    };
    // Counted to the termination date even when that lies after Today: 685 days are about 1.88
    // years, shown as 1.9. Counted to Today it would be 148 days, or 0.4.
    EXPECT_EQ(length(4, "Leaver"), "1.9");
    EXPECT_EQ(length(4, "Early"), "");
    // Still employed, so the days run to Today: 181 of them are about 0.496 years, rounded to 0.5.
    EXPECT_EQ(length(3, "Recent"), "0.5");
    EXPECT_EQ(length(3, "Future"), "");
    EXPECT_EQ(length(3, "Newcomer"), "0.0");
    EXPECT_EQ(length(3, "Nostart"), "");
    EXPECT_EQ(length(4, "Brief"), "0.0");
    EXPECT_EQ(length(4, "Sameday"), "0.0");
    // The reports' CSV files read as the reports: surname and length of service.
    const auto exported = [&](int report, const char* file, std::size_t surname, std::size_t years) {
        list->lisReports->setCurrentRow(report);
        Fakes.FileDialogs.Answer(File(file));
        list->butExport->click();
        QFile csv(File(file));
        EXPECT_TRUE(csv.open(QIODevice::ReadOnly)) << file;
        std::map<QString, QString> lengths;
        // Fields are taken by position, and the two reports differ: surname 0 and years 7 for the
        // terminated staff, 1 and 6 for length of service. Records too short to reach the years
        // field are skipped.
        for (const QStringList& record : ReadCsv(csv.readAll()))
            if (record.size() > qsizetype(years))
                lengths[record[qsizetype(surname)]] = record[qsizetype(years)];
        return lengths;
    };
    const std::map<QString, QString> terminated = exported(4, "terminated.csv", 0, 7);
    // at() throws for a surname that isn't in the file, so a member left out can't pass for one
    // with an empty length.
    EXPECT_EQ(terminated.at("Leaver"), "1.9");
    EXPECT_EQ(terminated.at("Early"), "");
    EXPECT_EQ(terminated.at("Brief"), "0.0");
    EXPECT_EQ(terminated.at("Sameday"), "0.0");
    const std::map<QString, QString> service = exported(3, "service.csv", 1, 6);
    EXPECT_EQ(service.at("Recent"), "0.5");
    EXPECT_EQ(service.at("Newcomer"), "0.0");
    EXPECT_EQ(service.at("Future"), "");
    EXPECT_EQ(service.at("Nostart"), "");
    // And so does its PDF file.
    list->lisReports->setCurrentRow(3);
    Fakes.FileDialogs.Answer(File("service.pdf"));
    list->butSavePDF->click();
    QProcess pdftotext;
    // Needs the pdftotext program on the machine. -layout keeps a member's row on one line of
    // text, and the final "-" sends the text to standard output.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), File("service.pdf"), QStringLiteral("-")});
    // Also false when the program couldn't be started, so the test stops here and doesn't go on to
    // read empty output.
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    std::map<QString, QString> printed;
    for (const QString& line : QString::fromUtf8(pdftotext.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // The length is the last thing on a member's line, so the last word is taken. For Nostart
        // that place is blank and the last word is some other column's, which is why the check
        // below asks just that it isn't "0.0".
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        for (const char* surname : {"Newcomer", "Recent", "Nostart"})
            if (words.contains(QLatin1String(surname)))
                printed[QLatin1String(surname)] = words.back();
    }
    EXPECT_EQ(printed[QStringLiteral("Newcomer")], "0.0");
    EXPECT_EQ(printed[QStringLiteral("Recent")], "0.5");
    EXPECT_NE(printed[QStringLiteral("Nostart")], "0.0");

    // The file manager's terminated list counts alike.
    TStaffReminders reminders(*DM, Calendar);
    TfrmSFM sfm(Context, *DM, Ui, reminders);
    sfm.FormShow();
    sfm.SetPage(1);
    const QAbstractItemModel* model = sfm.Grid(TStaffState::Terminated).model();
    // The column is found by its heading, so moving it in the grid doesn't break the test. If the
    // heading is missing, the search stops at columnCount, which the ASSERT catches before the
    // index is used.
    int column = 0;
    while (column < model->columnCount() &&
           model->headerData(column, Qt::Horizontal).toString() != QStringLiteral("Length Service (years)"))
        ++column;
    ASSERT_LT(column, model->columnCount());
    std::map<QString, QString> listed;
    // Pairs the surname in each row with the length found in the same row; surrounding spaces are
    // trimmed so that only the number is compared.
    for (int row = 0; row < model->rowCount(); ++row)
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Surname"))
                listed[model->index(row, c).data().toString()] = model->index(row, column).data().toString().trimmed();
    EXPECT_EQ(listed.at("Leaver"), "1.9");
    EXPECT_EQ(listed.at("Early"), "");
    EXPECT_EQ(listed.at("Brief"), "0.0");
    EXPECT_EQ(listed.at("Sameday"), "0.0");
    Fakes.VerifyAllUsed();
}
