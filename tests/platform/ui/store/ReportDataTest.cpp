/*
 * Checks how report values become text, on screen through ui::FormatCell and in CSV through
 * ui::CsvRecord and ui::CsvRows, and how ui::ReportTable guards its shape. Cells are built from
 * strings, numbers, booleans, dates and nulls, either directly or as rows of a table, and the
 * exact text is compared. A format that does not suit a value is expected to fall back to the
 * plain text rather than fail. Unknown columns and tables, and rows of the wrong length, raise
 * ui::EReportError.
 */
#include "CsvText.h"
#include "ReportFormat.h"

#include "DateTime.h"

#include <gtest/gtest.h>

namespace {

using ui::ReportCell;
using ui::ReportFormat;

// The day shows without a leading zero and the month with one: Date(2024, 3, 5) becomes
// "5/03/2024".
rtl::Variant Date(int y, int m, int d)
{
    return rtl::Variant::Date(rtl::EncodeDate(y, m, d));
}

TEST(ReportFormats, CellsShowInTheirFormats)
{
    // Currency variants are given in ten-thousandths, so 125000 shows as "$12.50". In the picture
    // "0.0;; " the third part is for zero, so 0.0 shows as a single blank while 3.04 shows as
    // "3.0". Text that is a number is formatted as one ("7.26" to one decimal is "7.3"), but "n/a"
    // passes through unchanged.
    struct Case {
        ReportCell Cell;
        ReportFormat Format;
        const char* Expected;
    } cases[] = {
        {ReportCell(), ReportFormat::Currency(), ""},
        {ReportCell(rtl::Variant::Null()), ReportFormat::Date(), ""},
        {ReportCell("O'Brien"), ReportFormat::Text(), "O'Brien"},
        {ReportCell(rtl::Variant(std::string("Caf\xE9"))), ReportFormat::Text(), "Caf\xC3\xA9"}, // Windows-1252 in
        {ReportCell(rtl::Variant(std::int32_t(42))), ReportFormat::Text(), "42"},
        {ReportCell(rtl::Variant(12.5)), ReportFormat::Text(), "12.5"},
        {ReportCell(rtl::Variant(true)), ReportFormat::Text(), "True"},
        {ReportCell(Date(2024, 3, 5)), ReportFormat::Text(), "5/03/2024"},
        {ReportCell(Date(2024, 11, 25)), ReportFormat::Date(), "25/11/2024"},
        {ReportCell(rtl::Variant(rtl::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0))), ReportFormat::Date(), "5/03/2024"},
        {ReportCell("31/12/2023"), ReportFormat::Date(), "31/12/2023"},
        {ReportCell(rtl::Variant(1234.5)), ReportFormat::Number(2), "1,234.50"},
        {ReportCell(rtl::Variant(1234.4)), ReportFormat::Number(0, false), "1234"},
        {ReportCell("7.26"), ReportFormat::Number(1), "7.3"},
        {ReportCell("n/a"), ReportFormat::Number(2), "n/a"},
        {ReportCell(rtl::Variant(3.04)), ReportFormat::NumberPicture("0.0;; "), "3.0"},
        {ReportCell(rtl::Variant(0.0)), ReportFormat::NumberPicture("0.0;; "), " "},
        {ReportCell(rtl::Variant(1234.5)), ReportFormat::Currency(), "$1,234.50"},
        {ReportCell(rtl::Variant(-3.0)), ReportFormat::Currency(), "-$3.00"},
        {ReportCell(rtl::Variant::Currency(125000)), ReportFormat::Currency(), "$12.50"},
        {ReportCell(rtl::Variant(true)), ReportFormat::Boolean(), "Yes"},
        {ReportCell(rtl::Variant(false)), ReportFormat::Boolean(), "No"},
        {ReportCell(rtl::Variant(std::int32_t(1))), ReportFormat::Boolean("Y", "N"), "Y"},
        {ReportCell("false"), ReportFormat::Boolean(), "No"},
        {ReportCell("Yes"), ReportFormat::Boolean(), "Yes"},
        {ReportCell(rtl::Variant(true)), ReportFormat::Currency(), "True"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::FormatCell(c.Cell, c.Format).toStdString(), c.Expected) << c.Expected;
}

TEST(ReportData, RowsMustMatchTheColumnsAndNamesMustExist)
{
    ui::ReportTable t({"a", "b"});
    // The refused row must not be kept: the cell read from row 0 below is the 2 of the next,
    // complete row.
    EXPECT_THROW(t.AddRow({"1"}), ui::EReportError);
    t.AddRow({"1", rtl::Variant(2.0)});
    // Column names are matched without regard to case, and indexes start at 0.
    EXPECT_EQ(t.ColumnIndex("B"), 1);
    EXPECT_EQ(ui::PlainText(t.Cell(0, "b")), "2");
    // The message is checked as well as the type, which EXPECT_THROW alone cannot do; FAIL catches
    // the case where nothing is thrown.
    try {
        (void)t.Cell(0, "c");
        FAIL();
    } catch (const ui::EReportError& e) {
        EXPECT_STREQ(e.what(), "The report's data has no column \"c\".");
    }
    ui::ReportData data;
    EXPECT_THROW((void)data.Table("qryCritical"), ui::EReportError);
}

TEST(CsvText, ValuesAreQuotedWithQuotesDoubledAndLinesEndInCrLf)
{
    // Even an empty value gets its quotes. A line break inside a value stays a bare LF, unlike the
    // CR LF that ends the record, and the text comes out as UTF-8.
    EXPECT_EQ(ui::CsvRecord({"a", "b,c", "say \"hi\"", "", "line\nbreak", "Zo\u00EB"}),
              QByteArray("\"a\",\"b,c\",\"say \"\"hi\"\"\",\"\",\"line\nbreak\",\"Zo\xC3\xAB\"\r\n"));

    ui::ReportTable t({"surname", "start", "loading", "rate"});
    t.AddRow({"O'Brien", Date(2020, 2, 3), rtl::Variant(true), rtl::Variant(21.5)});
    t.AddRow({ReportCell(), ReportCell(), rtl::Variant(false), ReportCell()});
    // No line of column names is written, and a null cell becomes "" just as an empty text does.
    EXPECT_EQ(ui::CsvRows(t), QByteArray("\"O'Brien\",\"3/02/2020\",\"True\",\"21.5\"\r\n"
                                         "\"\",\"\",\"False\",\"\"\r\n"));
    // The list both picks the columns and sets their order, here the reverse of the table's.
    EXPECT_EQ(ui::CsvRows(t, {"rate", "surname"}), QByteArray("\"21.5\",\"O'Brien\"\r\n\"\",\"\"\r\n"));
    EXPECT_THROW(ui::CsvRows(t, {"missing"}), ui::EReportError);
}

} // namespace
