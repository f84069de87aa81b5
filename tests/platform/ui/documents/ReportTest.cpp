/*
 * Checks the report engine from table data to finished pages, PDF, screen preview and CSV. Small
 * builders make a layout and its data, PrepareReport turns the pair into a PreparedReport of
 * placed items, and the tests read those items back by role, text, row and rectangle. The printing
 * and preview tests then hand the prepared pages to ExportPdf, to print sinks or to a PageView,
 * while the CSV test gives a table block and its data straight to ReportCsv and needs no pages.
 * Expected texts and sums follow from the row number formulas in Staff and RecordSheetData, so
 * builders and expectations have to change together.
 */
#include "DocTestSupport.h"
#include "PageView.h"
#include "PrintJob.h"
#include "ReportCsv.h"
#include "ReportRenderer.h"

#include "DateTime.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <numeric>

namespace {

using ui::ReportCell;
using ui::ReportFormat;
using ui::ReportRole;

rtl::Variant Date(int y, int m, int d)
{
    return rtl::Variant::Date(rtl::EncodeDate(y, m, d));
}

// The first three group names. Staff and ExpectGroups both go on to numbered names after these,
// and the two must agree on where that starts.
const char* const kStatuses[] = {"Casual", "Full Time", "Part time"};

// Staff ordered by status, as the employment status report's query orders
// them; group sizes from `sizes`, one status name a group.
ui::ReportTable Staff(const std::vector<int>& sizes)
{
    // StaffStatus is in the data but StaffTable gives it no column; tests that group by it name it
    // as the key column.
    ui::ReportTable t({"staffpayrollnumber", "staffsurname", "stafffirstname", "StaffStatus", "StaffHourlyRate",
                       "StaffStartDate", "LeaveLoading"});
    // Counts rows across all groups, so it is the row's index in the whole table; row 12 has
    // payroll number 1012 whatever group it falls in.
    int n = 0;
    for (std::size_t g = 0; g < sizes.size(); ++g)
        for (int i = 0; i < sizes[g]; ++i, ++n) {
            // Group 3 becomes "Status 03". Two digits keep the names in sorted order when there
            // are more than ten groups.
            const QString status = g < 3 ? QString(kStatuses[g]) : QStringLiteral("Status %1").arg(g, 2, 10, QChar('0'));
            // Everything in a row derives from n. The rate cycles through 20.00, 20.25, 20.50,
            // 20.75 and 21.00, leave loading is true on even rows, and the day never passes 28, so
            // the date exists in every month.
            t.AddRow({QString::number(1000 + n), QStringLiteral("Surname%1").arg(n), QStringLiteral("First%1").arg(n),
                      status, rtl::Variant(20.0 + n % 5 * 0.25), Date(2020, 1 + n % 12, 1 + n % 28),
                      rtl::Variant(n % 2 == 0)});
        }
    return t;
}

// Widths are relative, not measures: the landscape test gets a wider column from unchanged Width
// values. Summary is set here, which lets a test write through table.Summary-> without checking it
// first.
ui::ReportTableBlock StaffTable()
{
    return {
        .Columns = {{.Source = "staffpayrollnumber", .Caption = "Payroll No", .Width = 1},
                    {.Source = "staffsurname", .Caption = "Surname", .Width = 2},
                    {.Source = "stafffirstname", .Caption = "First Name", .Width = 2},
                    {.Source = "StaffStartDate", .Caption = "Start Date", .Width = 1.3, .Format = ReportFormat::Date()},
                    {.Source = "StaffHourlyRate", .Caption = "Hourly Rate", .Width = 1.2, .Align = Qt::AlignRight,
                     .Format = ReportFormat::Currency()},
                    {.Source = "LeaveLoading", .Caption = "Leave Loading", .Width = 1.4, .Align = Qt::AlignCenter,
                     .Format = ReportFormat::Boolean()}},
        .Summary = ui::ReportTotals{.Text = "Staff: [COUNT]", .SumColumns = {"StaffHourlyRate"}},
    };
}

// Wraps any table block, not just the staff one. The title lines and footer texts are left at the
// layout's defaults, which show the BUSINESSNAME and ABN variables and the print date.
ui::ReportLayout StaffLayout(ui::ReportTableBlock table)
{
    ui::ReportLayout layout;
    layout.Title.Title = "Employment Status Report";
    layout.Blocks.push_back(std::move(table));
    return layout;
}

// Blocks that set no Table name draw their rows from the table stored here. The print date is
// fixed so that footers read "Printed 5/03/2024" on whatever day the tests run.
ui::ReportData StaffData(ui::ReportTable table)
{
    ui::ReportData data;
    data.Tables[""] = std::move(table);
    data.SetVariable("BUSINESSNAME", "Brindlemoor Bakery");
    data.SetVariable("ABN", "ABN: 51 824 753 556");
    data.PrintDate = QDate(2024, 3, 5);
    return data;
}

// The text items of a page in reading order, with their roles.
std::vector<const ui::ReportItem*> TextItems(const ui::PreparedReport& r, int page)
{
    // The pointers lead into the report's own items, so the report has to outlive the list.
    std::vector<const ui::ReportItem*> items;
    for (const ui::ReportItem& i : r.Page(page).Items)
        if (i.IsText())
            items.push_back(&i);
    // Tops within 0.5 point count as one line and are ordered by left edge: items at 100.0 and
    // 100.3 read left to right, items at 100 and 112 top to bottom. The stable sort leaves items
    // that compare equal in page order.
    std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) {
        return std::abs(a->Rect.top() - b->Rect.top()) > 0.5 ? a->Rect.top() < b->Rect.top()
                                                              : a->Rect.left() < b->Rect.left();
    });
    return items;
}

// Every page: nothing outside the sheet, nothing of the body over the footer.
void ExpectWithinPages(const ui::PreparedReport& r)
{
    const QSizeF sheet = r.SheetSize();
    for (int p = 0; p < r.PageCount(); ++p) {
        // The page number's top edge stands for the top of the footer, so every page must have
        // one.
        const auto numbers = std::find_if(r.Page(p).Items.begin(), r.Page(p).Items.end(),
                                          [](const ui::ReportItem& i) { return i.Role == ReportRole::PageNumber; });
        // Guards the use of numbers below. A fatal failure here leaves only this helper; the
        // calling test goes on.
        ASSERT_NE(numbers, r.Page(p).Items.end()) << "page " << p;
        for (const ui::ReportItem& i : r.Page(p).Items) {
            EXPECT_TRUE(QRectF(QPointF(0, 0), sheet).contains(i.Rect)) << i.Text.toStdString() << " page " << p;
            // The page number and print date are the footer itself, and rules are let through
            // wherever they stand.
            if (i.Role != ReportRole::PageNumber && i.Role != ReportRole::PrintDate && i.Role != ReportRole::Rule) {
                EXPECT_LE(i.Rect.bottom(), numbers->Rect.top()) << i.Text.toStdString() << " page " << p;
            }
        }
    }
}

// Paints page `index` at 110 dots an inch into a PNG in the build folder,
// to be looked at; returns the image.
QImage SavePage(const ui::PreparedReport& r, int index, const QString& name)
{
    // Sheet sizes are in points, 72 to the inch, so an A4 page of 595 by 842 becomes about 909 by
    // 1286 pixels.
    const QSizeF sheet = r.SheetSize() * 110 / 72;
    QImage page(sheet.toSize(), QImage::Format_RGB32);
    // A new QImage has undefined pixels; without the white fill, counting dark pixels on the
    // returned page would mean nothing.
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved and returned.
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        r.PaintPage(index, p, QRectF(page.rect()));
    }
    EXPECT_TRUE(page.save(QCoreApplication::applicationDirPath() + "/" + name));
    return page;
}

// Tests that lay out or paint pages use this fixture, because Qt needs an application object
// before fonts can be measured. The placeholder and CSV tests do without it.
class Reports : public ::testing::Test {
protected:
    void SetUp() override
    {
        doctest::EnsureApp();
        // A fatal failure in SetUp keeps the test body from running, so tests can use dir without
        // checking it.
        ASSERT_TRUE(dir.isValid());
    }
    // Deleted with its contents when the test ends. Files meant to be looked at go to the build
    // folder instead.
    QTemporaryDir dir;
};

// -------------------------------------------------------- placeholders ---

TEST(ReportPlaceholders, PlaceholdersAreFilledOnceAndUnknownOnesStay)
{
    const QMap<QString, QString> v{{"ABN", "ABN: 1"}, {"BUSINESSNAME", "A [ABN] shop"}, {"SUM:RATE", "$5.00"}};
    // Names match in any letter case. The [ABN] that comes in with the business name stays as it
    // is, because filled-in text is not searched for placeholders again.
    EXPECT_EQ(ui::FillPlaceholders("[BusinessName] / [ABN]", v), "A [ABN] shop / ABN: 1");
    // A name with no value and a bracket that never closes both stay as written.
    EXPECT_EQ(ui::FillPlaceholders("[NOTES] [x", v), "[NOTES] [x");
    // Only the inner pair is a placeholder; the outer brackets are plain text around its value.
    EXPECT_EQ(ui::FillPlaceholders("[[ABN]]", v), "[ABN: 1]");
    EXPECT_EQ(ui::FillPlaceholders("Total [SUM:Rate]", v), "Total $5.00");
}

// A sum over a text column counts the cells that read as numbers; names,
// blanks, nulls and text the settings do not read as a number add nothing.
TEST_F(Reports, SumsOverTextColumnsCountOnlyNumbers)
{
    ui::ReportTable t({"Key", "Note"});
    for (const ReportCell& note : {ReportCell("Smith"), ReportCell("12.5"), ReportCell(""), ReportCell(" 3 "),
                                   ReportCell(), ReportCell("1,5"), ReportCell("2E1")})
        t.AddRow({"A", note});
    // A group without a single number, whose sum must show as 0 and not as a blank.
    for (const ReportCell& note : {ReportCell("Jones"), ReportCell()})
        t.AddRow({"B", note});
    // The summed column is written note, NOTE and Note here, and all three must find the same
    // column. The header and the summary ask for the sum inside their text, the group footer
    // through SumColumns.
    ui::ReportTableBlock table{
        .Columns = {{.Source = "Key", .Caption = "Key", .Width = 1}, {.Source = "Note", .Caption = "Note", .Width = 2}},
        .Group = ui::ReportGroup{.KeyColumn = "Key",
                                 .HeaderText = "[GROUP] [sum:note]",
                                 .Footer = ui::ReportTotals{.Text = "[COUNT] notes", .SumColumns = {"NOTE"}}},
        .Summary = ui::ReportTotals{.Text = "Total [SUM:Note]"},
    };
    const ui::PreparedReport r = ui::PrepareReport(StaffLayout(table), StaffData(std::move(t)));
    ASSERT_EQ(r.PageCount(), 1);
    // Group A adds 12.5, 3 from the padded " 3 " and 20 from "2E1", which makes 35.5; "1,5" is not
    // read as a number and adds nothing.
    EXPECT_EQ(r.Texts(0, ReportRole::GroupHeader), QStringList({"A 35.5", "B 0"}));
    EXPECT_EQ(r.Texts(0, ReportRole::GroupSum), QStringList({"35.5", "0"}));
    EXPECT_EQ(r.Texts(0, ReportRole::Summary), QStringList({"Total 35.5"}));
    // Separate sum items come only from SumColumns, which this summary does not set; its total is
    // part of the text.
    EXPECT_TRUE(r.Texts(0, ReportRole::SummarySum).isEmpty());
}

// ---------------------------------------------------------- pagination ---

TEST_F(Reports, RowsRunOverPagesUnderRepeatedHeadersWithPageNumbers)
{
    const ui::ReportData data = StaffData(Staff({140}));
    const ui::PreparedReport r = ui::PrepareReport(StaffLayout(StaffTable()), data);
    // Three pages at least, so that one of them is neither the first nor the last.
    ASSERT_GE(r.PageCount(), 3);
    // A4 upright, in points.
    EXPECT_EQ(r.SheetSize().toSize(), QSize(595, 842));
    ExpectWithinPages(r);

    const QStringList captions{"Payroll No", "Surname", "First Name", "Start Date", "Hourly Rate", "Leave Loading"};
    std::vector<int> all;
    for (int p = 0; p < r.PageCount(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(r.Texts(p, ReportRole::ColumnHeader), captions);
        // Column headers repeat on each page, but the title appears on the first page only.
        EXPECT_EQ(r.Texts(p, ReportRole::Title), p == 0 ? QStringList{"Employment Status Report"} : QStringList{});
        EXPECT_EQ(r.Texts(p, ReportRole::PageNumber),
                  QStringList{QStringLiteral("Page %1 of %2").arg(p + 1).arg(r.PageCount())});
        EXPECT_EQ(r.Texts(p, ReportRole::PrintDate), QStringList{"Printed 5/03/2024"});
        // FooterText gives the two footer texts as one line with a tab between them.
        EXPECT_EQ(r.FooterText(p), QStringLiteral("Printed 5/03/2024\tPage %1 of %2").arg(p + 1).arg(r.PageCount()));
        const std::vector<int> rows = r.RowsOn(p);
        // No page may carry only headers or only the summary; the last one has rows too.
        EXPECT_FALSE(rows.empty());
        all.insert(all.end(), rows.begin(), rows.end());
        // The headers stand above every row of the page.
        const auto items = TextItems(r, p);
        // The items run from top to bottom, so the first cell belongs to the page's first row and
        // the last header is the lowest. Comparing these two covers the rest.
        const auto firstCell = std::find_if(items.begin(), items.end(), [](auto* i) { return i->Role == ReportRole::Cell; });
        const auto lastHeader = std::find_if(items.rbegin(), items.rend(),
                                             [](auto* i) { return i->Role == ReportRole::ColumnHeader; });
        ASSERT_NE(firstCell, items.end());
        EXPECT_LT((*lastHeader)->Rect.bottom(), (*firstCell)->Rect.top());
    }
    std::vector<int> expected(140);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(all, expected); // every row once, in order

    // The first page: title band with the business, a row as the data says.
    EXPECT_EQ(r.Texts(0, ReportRole::TitleLine), (QStringList{"Brindlemoor Bakery", "ABN: 51 824 753 556"}));
    // PageText separates the items of a line with tabs and ends lines with a newline. Row 1 has
    // month 1 + 1 % 12 = 2, day 2, rate 20.00 + 0.25 and an odd number, hence 2/02/2020, $20.25
    // and No.
    EXPECT_TRUE(r.PageText(0).contains("1000\tSurname0\tFirst0\t1/01/2020\t$20.00\tYes\n1001\tSurname1\tFirst1\t2/02/2020\t$20.25\tNo"))
        << r.PageText(0).toStdString();
    // The summary after the last row, the rates summed in their format.
    const int last = r.PageCount() - 1;
    EXPECT_EQ(r.Texts(last, ReportRole::Summary), QStringList{"Staff: 140"});
    // 28 rows each of 20.00, 20.25, 20.50, 20.75 and 21.00
    EXPECT_EQ(r.Texts(last, ReportRole::SummarySum), QStringList{"$2,870.00"});
}

// Rows grouped by status in groups of `sizes` rows: every group's header,
// rows, footer and sums, in order, headers and footers with their rows.
void ExpectGroups(const std::vector<int>& sizes)
{
    ui::ReportTableBlock table = StaffTable();
    table.Group = ui::ReportGroup{.KeyColumn = "StaffStatus",
                                  .HeaderText = "Status: [GROUP] ([COUNT])",
                                  .Footer = ui::ReportTotals{.Text = "[COUNT] staff", .SumColumns = {"StaffHourlyRate"}}};
    const ui::ReportData data = StaffData(Staff(sizes));
    const ui::PreparedReport r = ui::PrepareReport(StaffLayout(table), data);
    ASSERT_GE(r.PageCount(), 3);
    ExpectWithinPages(r);

    QStringList headers, footers, sums;
    // The table row expected next. It goes up at a row's first cell, so a header, standing before
    // its first row, compares with row, and a footer, standing after its last row, with row - 1.
    int row = 0;
    for (int p = 0; p < r.PageCount(); ++p) {
        SCOPED_TRACE(p);
        // TextItems leaves out the items without text, so the neighbours at i - 1 and i + 1 are
        // the nearest texts on the page and not a ruled line.
        const auto items = TextItems(r, p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ui::ReportItem& item = *items[i];
            if (item.Role == ReportRole::GroupHeader) {
                headers << item.Text;
                // The next thing on the page is the group's first row.
                ASSERT_LT(i + 1, items.size());
                EXPECT_EQ(items[i + 1]->Role, ReportRole::Cell);
                EXPECT_EQ(items[i + 1]->Group, item.Group);
                EXPECT_EQ(items[i + 1]->Row, row);
            }
            // The payroll number is the leftmost column and occurs once a row, so it serves to
            // count rows.
            if (item.Role == ReportRole::Cell && item.Column == "staffpayrollnumber") {
                EXPECT_EQ(item.Text, QString::number(1000 + row));
                ++row;
            }
            if (item.Role == ReportRole::GroupFooter) {
                footers << item.Text;
                // The group's last row stands on the same page, just above.
                EXPECT_EQ(items[i - 1]->Role, ReportRole::Cell);
                EXPECT_EQ(items[i - 1]->Row, row - 1);
                EXPECT_EQ(items[i - 1]->Group, item.Group);
            }
            if (item.Role == ReportRole::GroupSum)
                sums << item.Text;
        }
    }
    // The counts must match before headers[g] and footers[g] are read below.
    ASSERT_EQ(headers.size(), int(sizes.size()));
    ASSERT_EQ(footers.size(), int(sizes.size()));
    // Table index of the group's first row; after the loop it is the total number of rows.
    int first = 0;
    for (int g = 0; g < int(sizes.size()); ++g) {
        const QString name = g < 3 ? QString(kStatuses[g]) : QStringLiteral("Status %1").arg(g, 2, 10, QChar('0'));
        EXPECT_EQ(headers[g], QStringLiteral("Status: %1 (%2)").arg(name).arg(sizes[g]));
        EXPECT_EQ(footers[g], QStringLiteral("%1 staff").arg(sizes[g]));
        // Repeats Staff's rate formula over the group's rows. With sizes starting 1, 2, the second
        // group holds rows 1 and 2: 20.25 + 20.50 = 40.75. Quarters are exact in binary, so no
        // rounding creeps in.
        double sum = 0;
        for (int n = first; n < first + sizes[g]; ++n)
            sum += 20.0 + n % 5 * 0.25;
        // This pattern writes no thousands comma, though the currency format does. It holds
        // because groups here have at most nine rows, or $189.00 at the highest rate.
        EXPECT_EQ(sums[g], QStringLiteral("$%1").arg(sum, 0, 'f', 2)) << g;
        first += sizes[g];
    }
    EXPECT_EQ(row, first);
    EXPECT_EQ(r.Texts(r.PageCount() - 1, ReportRole::Summary), QStringList{QStringLiteral("Staff: %1").arg(first)});
}

TEST_F(Reports, GroupsKeepTheirHeadersWithARowAndTheirFootersWithTheLastRow)
{
    // Many small groups, so that headers and footers fall at every height of
    // the page: with the first sizes a header would be left last on a page,
    // with the second a footer first on one, were they not kept with their rows.
    std::vector<int> sizes[2];
    // The first list repeats 1, 2, 3, 4, 5, 6 and comes to 210 rows; the second repeats 1, 6, 2,
    // 7, 3, 8, 4, 9, 5 and comes to 297.
    for (int g = 0; g < 60; ++g) {
        sizes[0].push_back(1 + g * 7 % 6);
        sizes[1].push_back(1 + g * 5 % 9);
    }
    for (const auto& s : sizes) {
        // The second size, 2 or 6, tells in a failure message which list was running.
        SCOPED_TRACE(s[1]);
        ExpectGroups(s);
    }
}

TEST_F(Reports, AnEmptyReportIsOnePageSayingSo)
{
    // A table with its columns but no rows; the columns are still needed, as a layout naming a
    // column the data lacks is refused.
    ui::ReportData data = StaffData(Staff({}));
    data.Variables.remove("ABN"); // not set: shows as written
    const ui::PreparedReport r = ui::PrepareReport(StaffLayout(StaffTable()), data);
    ASSERT_EQ(r.PageCount(), 1);
    // Column headers and the summary stay without rows, and the sum of nothing is still formatted
    // as currency. "No records to display" is the block's default text, since StaffTable sets
    // none.
    EXPECT_EQ(r.PageText(0), "Employment Status Report\tBrindlemoor Bakery\n"
                             "[ABN]\n"
                             "Payroll No\tSurname\tFirst Name\tStart Date\tHourly Rate\tLeave Loading\n"
                             "No records to display\n"
                             "Staff: 0\t$0.00\n"
                             "Printed 5/03/2024\tPage 1 of 1");

    // A sheet of no blocks at all still has its title and footer.
    ui::ReportLayout bare;
    bare.Title.Title = "Nothing";
    // A new layout brings title lines and a date text of its own, so both are cleared to leave
    // just the title and the page number.
    bare.Title.Lines.clear();
    bare.Footer.DateText.clear();
    const ui::PreparedReport b = ui::PrepareReport(bare, data);
    ASSERT_EQ(b.PageCount(), 1);
    EXPECT_EQ(b.PageText(0), "Nothing\nPage 1 of 1");
}

TEST_F(Reports, LandscapeWidensTheTableAndLongTextsWrapOrEndShort)
{
    ui::ReportTable t({"name", "note"});
    const QString longNote = "Completed the induction, the manual handling course and the first aid refresher; "
                             "awaiting the forklift licence and the second review with the operations manager, "
                             "which was moved to the week after the stocktake at the member's own request.";
    const QString longName = "Alexandria Konstantinopoulou-Whitfield-Montgomery of Ballarat East";
    t.AddRow({longName, longNote});
    t.AddRow({"Bo", "Short"});
    // Wrap decides what happens to a text that is too long: the note breaks into several lines,
    // the name is cut to one.
    ui::ReportTableBlock table{.Columns = {{.Source = "name", .Caption = "Name", .Width = 1},
                                           {.Source = "note", .Caption = "Note", .Width = 2, .Wrap = true}}};
    ui::ReportLayout layout = StaffLayout(table);
    layout.Page.Orientation = QPageLayout::Landscape;
    const ui::PreparedReport wide = ui::PrepareReport(layout, StaffData(t));
    // The same layout object is changed and used again; the report already prepared from it must
    // stay landscape, which the size check below confirms.
    layout.Page.Orientation = QPageLayout::Portrait;
    const ui::PreparedReport tall = ui::PrepareReport(layout, StaffData(t));
    EXPECT_EQ(wide.SheetSize().toSize(), QSize(842, 595));
    EXPECT_EQ(wide.PageLayout(0).orientation(), QPageLayout::Landscape);

    for (const ui::PreparedReport* r : {&wide, &tall}) {
        QStringList name, note;
        for (const ui::ReportItem& i : r->Page(0).Items) {
            if (i.Role != ReportRole::Cell || i.Row != 0)
                continue;
            (i.Column == "name" ? name : note) << i.Text;
            // Each line fits its rectangle in its own font.
            QFont f(i.Font.Family);
            f.setPointSizeF(i.Font.Size);
            // Hinting would round glyph widths to whole pixels, and widths measured at one
            // resolution would then not scale to another.
            f.setHintingPreference(QFont::PreferNoHinting);
            QImage device(1, 1, QImage::Format_RGB32);
            // 28346 dots a metre is 720 dots an inch, ten times the 72 points of an inch, so the
            // measured width divided by 10 is in points.
            device.setDotsPerMeterX(28346); // 720 dpi
            device.setDotsPerMeterY(28346);
            EXPECT_LE(QFontMetricsF(f, &device).horizontalAdvance(i.Text) / 10, i.Rect.width() + 0.01)
                << i.Text.toStdString();
            // The right margin is 12 mm, or 12 * 72 / 25.4 = 34.02 points; on the 595 point sheet
            // no cell may pass about 561.
            EXPECT_LE(i.Rect.right(), r->SheetSize().width() - 12 * 72 / 25.4 + 0.01);
        }
        // The name is cut short on one line; the note wraps, losing nothing.
        ASSERT_EQ(name.size(), 1);
        EXPECT_TRUE(name[0].endsWith(QChar(0x2026))) << name[0].toStdString();
        // Without its last character, the ellipsis, the shortened name must be the beginning of
        // the full one.
        EXPECT_TRUE(longName.startsWith(name[0].chopped(1)));
        EXPECT_GE(note.size(), 2);
        // Joining the lines with single spaces gives back the original, so lines break at spaces
        // and no word is split.
        EXPECT_EQ(note.join(' '), longNote);
    }
    // The wider sheet needs fewer lines for the note.
    EXPECT_LT(wide.Texts(0, ReportRole::Cell).size(), tall.Texts(0, ReportRole::Cell).size());
    EXPECT_GT(wide.Texts(0, ReportRole::Cell)[0].size(), tall.Texts(0, ReportRole::Cell)[0].size());
}

// -------------------------------------------------------- free-form sheet ---

ui::ReportLayout RecordSheet()
{
    // The blocks are numbered in the order they are added: two sections, then the critical dates
    // as block 2 and the archived dates as block 3. RowsOn takes that number, so putting a block
    // in front shifts it.
    ui::ReportLayout layout;
    layout.Title.Title = "Staff Record Sheet - [STATUS]";
    // Fields with a Column show a value from the data's table. The address has Span 2 and takes
    // both columns of the section, so it gets a line to itself.
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = "Personal Details",
        .Columns = 2,
        .Fields = {{.Label = "Surname", .Column = "StaffSurname"},
                   {.Label = "First Name", .Column = "StaffFirstName"},
                   {.Label = "Date of Birth", .Column = "StaffDateOfBirth", .Format = ReportFormat::Date()},
                   {.Label = "Signed Letter of Offer", .Column = "StaffSignedLOF", .Format = ReportFormat::Boolean()},
                   {.Label = "Address", .Column = "StaffAddress", .Span = 2}}});
    // These fields take their text from variables instead of a column, and each value may run to
    // several lines.
    layout.Blocks.push_back(ui::ReportSection{
        .Heading = "Staff Information",
        .Columns = 2,
        .Fields = {{.Label = "Included in salary", .Text = "[INCLUSIONS]"},
                   {.Label = "Excluded from salary", .Text = "[Exclusions]"},
                   {.Label = "Notes", .Text = "[NOTES]", .LabelAbove = true}}});
    layout.Blocks.push_back(ui::ReportTableBlock{
        .Table = "critical",
        .Caption = "Critical Dates",
        .Columns = {{.Source = "CustomRemItem", .Caption = "Item", .Width = 3, .Wrap = true},
                    {.Source = "CustomRemCriticalDate", .Caption = "Critical Date", .Width = 1,
                     .Format = ReportFormat::Date()},
                    {.Source = "CustomRemReminderDate", .Caption = "Reminder Date", .Width = 1,
                     .Format = ReportFormat::Date()},
                    {.Source = "SentToOutlook", .Caption = "Sent to Outlook", .Width = 1}},
        .NoRowsText = "None"});
    layout.Blocks.push_back(ui::ReportTableBlock{
        .Table = "archived",
        .Caption = "Archived Dates",
        .Columns = {{.Source = "CustomRemItem", .Caption = "Item", .Width = 3},
                    {.Source = "CustomRemCriticalDate", .Caption = "Critical Date", .Width = 1,
                     .Format = ReportFormat::Date()}},
        .NoRowsText = "None"});
    return layout;
}

// The two counts set how far the critical dates table and the notes run, so a test can make either
// one pass a page end.
ui::ReportData RecordSheetData(int criticalDates, int noteParagraphs)
{
    ui::ReportData data;
    ui::ReportTable member({"StaffSurname", "StaffFirstName", "StaffDateOfBirth", "StaffSignedLOF", "StaffAddress"});
    member.AddRow({"O'Brien", "Siobhan", Date(1990, 7, 14), rtl::Variant(true), "12 Wattle Street, Ballarat VIC 3350"});
    data.Tables[""] = member;
    ui::ReportTable critical({"CustomRemItem", "CustomRemCriticalDate", "CustomRemReminderDate", "SentToOutlook"});
    // Reminder dates are null cells, and every third row from row 0 says "No". That column holds
    // ready text, so the layout gives it no format.
    for (int i = 0; i < criticalDates; ++i)
        critical.AddRow({QStringLiteral("Licence renewal %1").arg(i), Date(2025, 1 + i % 12, 1 + i % 28),
                         ReportCell(), i % 3 ? "Yes" : "No"});
    data.Tables["critical"] = critical;
    // The archive has no rows but must be present, because a block naming a table the data lacks
    // is refused.
    data.Tables["archived"] = ui::ReportTable({"CustomRemItem", "CustomRemCriticalDate"});
    QString notes;
    for (int i = 0; i < noteParagraphs; ++i)
        notes += QStringLiteral("Note %1: discussed the roster and the training plan for the coming quarter.\n\r").arg(i);
    data.SetVariable("NOTES", notes);
    data.SetVariable("INCLUSIONS", "Shift Penalties\nLeave Loading\n");
    // Set in mixed case, and still found by the layout's placeholder.
    data.SetVariable("Exclusions", "Overtime\n");
    data.SetVariable("STATUS", "Current Staff");
    data.PrintDate = QDate(2024, 3, 5);
    return data;
}

TEST_F(Reports, ASheetPlacesLabelledFieldsAndSubTablesOverPages)
{
    const ui::ReportData data = RecordSheetData(150, 3);
    const ui::PreparedReport r = ui::PrepareReport(RecordSheet(), data);
    ASSERT_GE(r.PageCount(), 3);
    ExpectWithinPages(r);
    SavePage(r, 0, "report-sheet.png");
    EXPECT_EQ(r.Texts(0, ReportRole::Title), QStringList{"Staff Record Sheet - Current Staff"});
    EXPECT_EQ(r.Texts(0, ReportRole::SectionHeading), (QStringList{"Personal Details", "Staff Information"}));
    // The fields fill the two columns row by row, so in reading order each line holds label,
    // value, label, value.
    EXPECT_TRUE(r.PageText(0).contains("Surname\tO'Brien\tFirst Name\tSiobhan\n"
                                       "Date of Birth\t14/07/1990\tSigned Letter of Offer\tYes\n"
                                       "Address\t12 Wattle Street, Ballarat VIC 3350\n"))
        << r.PageText(0).toStdString();
    // Multi-line variables keep their lines; the notes' LF CR breaks are one break each.
    EXPECT_TRUE(r.PageText(0).contains("Included in salary\tShift Penalties\tExcluded from salary\tOvertime\n"
                                       "Leave Loading\n"));
    // Keeps the value lines containing "Note ", that is the first line of each paragraph.
    const QStringList notes = r.Texts(0, ReportRole::FieldValue).filter("Note ");
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes[2], "Note 2: discussed the roster and the training plan for the coming quarter.");

    // The sub-table runs over the pages under its repeated headers, caption once.
    int captions = 0;
    std::vector<int> rows;
    for (int p = 0; p < r.PageCount(); ++p) {
        captions += r.Texts(p, ReportRole::TableCaption).count("Critical Dates");
        // Block 2 is the critical dates table.
        const std::vector<int> on = r.RowsOn(p, 2);
        if (!on.empty() && p > 0) {
            // Only the first four headers are compared, since a page may also carry the two
            // headers of the archive table below them.
            EXPECT_EQ(r.Texts(p, ReportRole::ColumnHeader).mid(0, 4),
                      (QStringList{"Item", "Critical Date", "Reminder Date", "Sent to Outlook"}));
        }
        rows.insert(rows.end(), on.begin(), on.end());
    }
    EXPECT_EQ(captions, 1);
    std::vector<int> expected(150);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(rows, expected);
    // The empty archive says so under its own headers, on the last page.
    const int last = r.PageCount() - 1;
    // Takes the last caption, because the archive is the final block and others may stand above it
    // on the page.
    EXPECT_EQ(r.Texts(last, ReportRole::TableCaption).last(), "Archived Dates");
    EXPECT_EQ(r.Texts(last, ReportRole::NoRows), QStringList{"None"});
}

TEST_F(Reports, NotesLongerThanAPageGoOnOverTheNextPages)
{
    // No critical dates, so the notes alone have to fill the pages.
    const ui::ReportData data = RecordSheetData(0, 160);
    const ui::PreparedReport r = ui::PrepareReport(RecordSheet(), data);
    ASSERT_GE(r.PageCount(), 3);
    ExpectWithinPages(r);
    QStringList lines;
    for (int p = 0; p < r.PageCount(); ++p)
        lines += r.Texts(p, ReportRole::FieldValue).filter("Note ");
    ASSERT_GE(lines.size(), 160);
    // Every paragraph once, in order, none lost at a page break.
    const QString all = lines.join(' ');
    int at = 0;
    for (int i = 0; i < 160; ++i) {
        // The colon keeps "Note 1:" from matching "Note 10:". A lost paragraph gives -1, and one
        // out of order is not found after the place of the one before it; both fail the next
        // check.
        const int next = all.indexOf(QStringLiteral("Note %1:").arg(i), at);
        ASSERT_GE(next, at) << i;
        at = next;
    }
    // The label stands once, above the first line.
    int labels = 0;
    for (int p = 0; p < r.PageCount(); ++p)
        labels += r.Texts(p, ReportRole::FieldLabel).count("Notes");
    EXPECT_EQ(labels, 1);
}

// Each case changes one thing in a layout that otherwise works, so the refusal can come from that
// change alone. The error is raised while preparing, before there are pages to print.
TEST_F(Reports, LayoutsNamingWhatTheDataLacksAreRefused)
{
    ui::ReportTableBlock table = StaffTable();
    table.Columns[1].Source = "StaffSurnam";
    EXPECT_THROW(ui::PrepareReport(StaffLayout(table), StaffData(Staff({2}))), ui::EReportError);
    table = StaffTable();
    table.Summary->SumColumns = {"StaffSalaryRate"};
    EXPECT_THROW(ui::PrepareReport(StaffLayout(table), StaffData(Staff({2}))), ui::EReportError);
    table = StaffTable();
    table.Group = ui::ReportGroup{.KeyColumn = "StaffSource"};
    EXPECT_THROW(ui::PrepareReport(StaffLayout(table), StaffData(Staff({2}))), ui::EReportError);
    // The missing group column is taken away first, so that the unknown table name is the only
    // thing wrong.
    table.Group.reset();
    table.Table = "qryBirthday";
    EXPECT_THROW(ui::PrepareReport(StaffLayout(table), StaffData(Staff({2}))), ui::EReportError);
    table = StaffTable();
    table.Columns.clear();
    EXPECT_THROW(ui::PrepareReport(StaffLayout(table), StaffData(Staff({2}))), ui::EReportError);
    ui::ReportLayout tight = StaffLayout(StaffTable());
    // On A4, 210 by 297 mm, these margins leave 10 mm of width and take 300 mm of height, so no
    // room is left for a body.
    tight.Page.MarginsMm = QMarginsF(100, 150, 100, 150);
    EXPECT_THROW(ui::PrepareReport(tight, StaffData(Staff({2}))), ui::EReportError);
}

// ------------------------------------------------ printing, PDF, preview ---

TEST_F(Reports, PdfPrinterAndPageSinkTakeThePreparedPages)
{
    ui::ReportTableBlock table = StaffTable();
    table.Group = ui::ReportGroup{.KeyColumn = "StaffStatus", .Footer = ui::ReportTotals{.Text = "[COUNT] staff"}};
    ui::ReportLayout layout = StaffLayout(table);
    layout.Page.Orientation = QPageLayout::Landscape;
    const ui::PreparedReport r = ui::PrepareReport(layout, StaffData(Staff({40, 3, 60})));
    // The range printed below ends at index 2, which needs a third page.
    ASSERT_GE(r.PageCount(), 3);

    const QString pdf = QCoreApplication::applicationDirPath() + "/report-status.pdf"; // to be looked at
    ui::ExportPdf(r, pdf, r.Title());
    const doctest::PdfFacts facts = doctest::ReadPdf(pdf, 1);
    EXPECT_EQ(facts.Pages, r.PageCount());
    ASSERT_FALSE(facts.PageSizes.isEmpty());
    EXPECT_TRUE(facts.PageSizes[0].startsWith("842 x 595")) << facts.PageSizes[0].toStdString(); // A4 across

    // A page range through the print job: exactly those pages, their texts.
    ui::RecordingPageSink sink;
    ui::PrintJob job(sink);
    // Page indexes count from 0 and both ends are included, so 1 to 2 prints the second and third
    // pages. The result is the number of pages printed.
    EXPECT_EQ(job.PrintPages(r, 1, 2), 2);
    ASSERT_EQ(sink.Sheets.size(), 2u);
    EXPECT_EQ(sink.Sheets[0].Index, 1);
    EXPECT_EQ(sink.Sheets[1].Text, r.PageText(2));
    // The footer keeps its number and total from the whole report, not from the printed range.
    EXPECT_EQ(sink.Sheets[1].Footer, QStringLiteral("Printed 5/03/2024\tPage 3 of %1").arg(r.PageCount()));
    EXPECT_EQ(sink.Sheets[0].Orientation, QPageLayout::Landscape);
    EXPECT_EQ(sink.JobsEnded, 1);

    // The same range on a PDF writer of its own.
    QPdfWriter writer(dir.filePath("range.pdf"));
    ui::PaintDeviceSink device(writer);
    ui::PrintJob printed(device);
    // An end past the last page is cut back to it: in a report of three pages, asking for 1 to 8
    // prints two.
    EXPECT_EQ(printed.PrintPages(r, 1, r.PageCount() + 5), r.PageCount() - 1);
    EXPECT_EQ(device.PagesPrinted(), r.PageCount() - 1);
    // The writer still exists here, so the job must have finished the document for the file to be
    // read back.
    EXPECT_EQ(doctest::ReadPdf(dir.filePath("range.pdf")).Pages, r.PageCount() - 1);

    // A file that cannot be opened must raise an error, not pass as a finished export.
    EXPECT_THROW(ui::ExportPdf(r, dir.filePath("no/such/folder/x.pdf")), ui::EPrintError);
}

TEST_F(Reports, PagesPaintAndShowInThePageView)
{
    ui::ReportTableBlock table = StaffTable();
    table.Group = ui::ReportGroup{.KeyColumn = "StaffStatus",
                                  .HeaderText = "Status: [GROUP]",
                                  .Footer = ui::ReportTotals{.Text = "[COUNT] staff", .SumColumns = {"StaffHourlyRate"}}};
    const ui::PreparedReport r = ui::PrepareReport(StaffLayout(table), StaffData(Staff({6, 2, 9})));
    ASSERT_EQ(r.PageCount(), 1);

    const QImage page = SavePage(r, 0, "report-page.png");
    // Ink where the title and the first row are, none in the right margin.
    auto ink = [&](QRect area) {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        return dark;
    };
    // Pixels per point, about 1.53, to carry item rectangles over to the painted page.
    const double k = page.width() / r.SheetSize().width();
    const ui::ReportItem* title = &r.Page(0).Items.front();
    EXPECT_EQ(title->Role, ReportRole::Title);
    EXPECT_GT(ink(QRectF(title->Rect.topLeft() * k, title->Rect.size() * k).toRect()), 50);
    // The strip of 30 pixels lies well inside the 12 mm margin, which is about 52 pixels at 110
    // dots an inch.
    EXPECT_EQ(ink(QRect(page.width() - 30, 0, 30, page.height())), 0);

    ui::PageView view;
    view.resize(700, 500);
    // The view refers to this very report, as the Pages check shows, so the report has to outlive
    // it or be taken out with SetPages(nullptr).
    view.SetPages(&r);
    EXPECT_EQ(view.PageCount(), 1);
    EXPECT_EQ(view.Pages(), &r);
    view.show();
    view.FitWidth();
    // Grabbing the viewport makes the view paint, so this also runs its drawing code.
    const QImage grabbed = view.viewport()->grab().toImage();
    ASSERT_TRUE(grabbed.save(QCoreApplication::applicationDirPath() + "/report-preview.png"));
    view.SetPages(nullptr);
    EXPECT_EQ(view.PageCount(), 0);
}

// ----------------------------------------------------------------- CSV ---

TEST(ReportCsv, ATableBlockGivesItsCaptionsAndFormattedValues)
{
    // The start column is in the data but not in the block, so it must not appear; the block
    // decides which columns are written and in what order.
    ui::ReportTable t({"surname", "start", "loading", "rate"});
    t.AddRow({"O'Brien", Date(2020, 2, 3), rtl::Variant(true), rtl::Variant(21.5)});
    // Null cells come out as empty quoted fields, also under the currency format, where a null is
    // not $0.00; false is a value and gives "No".
    t.AddRow({ReportCell(), ReportCell(), rtl::Variant(false), ReportCell()});
    ui::ReportData data;
    data.Tables[""] = t;
    const ui::ReportTableBlock block{
        .Columns = {{.Source = "surname", .Caption = "Surname"},
                    {.Source = "loading", .Caption = "Leave Loading", .Format = ReportFormat::Boolean()},
                    {.Source = "rate", .Caption = "Rate", .Format = ReportFormat::Currency()}}};
    // Every field is quoted and every line, the last one included, ends in CR LF.
    EXPECT_EQ(ui::ReportCsv(block, data), QByteArray("\"Surname\",\"Leave Loading\",\"Rate\"\r\n"
                                                     "\"O'Brien\",\"Yes\",\"$21.50\"\r\n"
                                                     "\"\",\"No\",\"\"\r\n"));
    // Without rows only the caption line is written, with no text saying that there are none.
    data.Tables[""] = ui::ReportTable({"surname", "loading", "rate"});
    EXPECT_EQ(ui::ReportCsv(block, data), QByteArray("\"Surname\",\"Leave Loading\",\"Rate\"\r\n"));
    // The block still asks for loading, so the missing column is refused with the same error that
    // page preparation gives.
    data.Tables[""] = ui::ReportTable({"surname", "rate"});
    EXPECT_THROW(ui::ReportCsv(block, data), ui::EReportError);
}

} // namespace
