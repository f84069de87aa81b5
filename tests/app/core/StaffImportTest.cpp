// Staff imported from comma-separated text: the line splitter and the
// records of a text, the file's encoding and the files refused, the mapping
// kept per business, and the import on a started data module (values bound
// and checked, bad lines reported by number, cancel leaving nothing).
#include "StaffTestSupport.h"

#include "CSVStringInfo.h"
#include "StaffImport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The same text is typed as the first name on line P9 of the bad-lines test. That row must read
// back equal to this constant, quote and semicolons included, so changing it here means changing
// it in that import text too.
const char* const Injection = "'; DELETE FROM Staff; --";

// Unterminated is expected apart from Fields: a line whose last quote stays open still yields its
// values, with the open one running to the end of the line.
struct TSplitCase {
    const char* Line;
    QStringList Fields;
    bool Unterminated;
};

// Opening with WriteOnly truncates, so a second call on the same path replaces the content, as the
// refusal test does with wide.csv. A failed ASSERT leaves only this helper; the calling test goes
// on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Cancels when told of the step numbered `cancelAt` (from 1; 0 never).
class TScriptedProgress final : public TImportProgress {
public:
    explicit TScriptedProgress(int cancelAt = 0) : cancelAt_(cancelAt) {}
    bool Step(int done, int total) override
    {
        // The step is recorded before it is compared, so the cancelling call is itself in Steps:
        // with cancelAt 2 the list ends at two entries. The size is at least 1 by then, which is
        // why 0 cancels at no step.
        Steps.push_back({done, total});
        return static_cast<int>(Steps.size()) != cancelAt_;
    }
    std::vector<std::pair<int, int>> Steps;

private:
    int cancelAt_;
};

} // namespace

TEST(CsvSplitter, SplitsLinesAsTheImportReadsThem)
{
    // A separator ends a value and does not open another, so "a,b," gives two values and "," a
    // single empty one. A quote counts as an opening one only at the very start of a value, so
    // O"Brien keeps its quote. Inside a quoted value, a quote followed by neither a separator nor
    // the end of the line is text: "5" wide" gives 5" wide.
    const TSplitCase cases[] = {
        {"12,\"a,b\",x", {"12", "a,b", "x"}, false},
        {"a,b,", {"a", "b"}, false},
        {"a,,c", {"a", "", "c"}, false},
        {",", {""}, false},
        {" a , b", {" a ", " b"}, false},
        {"O\"Brien,x", {"O\"Brien", "x"}, false},
        {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}, false},
        {"\"\"\"\",\"\"", {"\"", ""}, false},
        {"\"5\" wide\",y", {"5\" wide", "y"}, false},
        {"x,\"open, never closed", {"x", "open, never closed"}, true},
        {"\"a\",\"b\"", {"a", "b"}, false},
    };
    TCSVStringInfo info;
    // Error means that there is no line to split: it holds before the first line is set and again
    // after a null string, which also empties the field list. A badly quoted line is told by
    // Unterminated instead.
    EXPECT_TRUE(info.Error());
    for (const TSplitCase& c : cases) {
        info.SetSourceString(QString::fromUtf8(c.Line));
        EXPECT_FALSE(info.Error()) << c.Line;
        EXPECT_EQ(info.FieldList(), c.Fields) << c.Line;
        EXPECT_EQ(info.Unterminated(), c.Unterminated) << c.Line;
    }
    info.SetSourceString(QString());
    EXPECT_TRUE(info.Error());
    EXPECT_TRUE(info.FieldList().isEmpty());
    // Another separator: a comma is then text.
    const std::tuple<QChar, const char*, QStringList> others[] = {
        {QLatin1Char(';'), "12;\"a;b\";x,y;", {"12", "a;b", "x,y"}},
        {QLatin1Char('\t'), "a\t\"b\tc\"\t,", {"a", "b\tc", ","}},
    };
    for (const auto& [separator, line, fields] : others) {
        // The same object goes from commas to other separators, and the separator is set before
        // the line it applies to. In the tab case the last value is a lone comma, now plain text.
        info.SetSeparator(separator);
        info.SetSourceString(QString::fromUtf8(line));
        EXPECT_EQ(info.FieldList(), fields) << line;
    }
}

TEST(CsvSplitter, RecordsKeepLineBreaksInQuotesAndTheirFirstLineNumbers)
{
    const QByteArray text = "a,b\r\n\"two\r\nlines\",c\n1,\"x\ny\"\",z\nw\"\n\nlast,\"open\nto the end";
    TCsvRecordReader reader(text);
    TCsvRecord record;
    std::vector<std::pair<int, QStringList>> records;
    std::vector<bool> refused;
    while (reader.Next(record)) {
        records.push_back({record.Line, record.Fields});
        refused.push_back(!record.Refused.isEmpty());
        // The blank line comes back as a record of its own with Empty set, rather than being
        // skipped, so a caller has to pass over it itself.
        EXPECT_EQ(record.Empty, record.Line == 7);
    }
    // The value opened on line 8 is never closed: line 8 alone is refused
    // and line 9 read as a record of its own.
    const std::vector<std::pair<int, QStringList>> expected = {{1, {"a", "b"}},
                                                               {2, {"two\nlines", "c"}},
                                                               {4, {"1", "x\ny\",z\nw"}},
                                                               {7, {}},
                                                               {8, {"last", "open"}},
                                                               {9, {"to the end"}}};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(refused, (std::vector<bool>{false, false, false, false, true, false}));
}

// Each record as "line fields" or "line ! why"; values longer than 20
// characters by their length.
std::vector<std::string> ReadRecords(const QByteArray& text, std::int64_t* decoded = nullptr,
                                     QChar separator = QLatin1Char(','))
{
    // A refused record is shown by its reason alone, even where it also carries fields. Shortening
    // keeps the 64 KB cases readable: a value of 40,000 letters and a quote becomes <40001>.
    // Expected values written out in full must therefore stay within 20 characters; "Last, first,
    // middle" has 19.
    TCsvRecordReader reader(text, separator);
    TCsvRecord record;
    std::vector<std::string> records;
    while (reader.Next(record)) {
        QStringList fields;
        for (const QString& field : record.Fields)
            fields << (field.size() > 20 ? QStringLiteral("<%1>").arg(field.size()) : field);
        records.push_back(std::to_string(record.Line) + " " +
                          (record.Refused.isEmpty() ? fields.join(QLatin1Char('|')) : "! " + record.Refused)
                              .toStdString());
    }
    // The count is taken after the loop, so it covers the whole text, including lines decoded more
    // than once for values that ran on and were given up.
    if (decoded)
        *decoded = reader.LinesDecoded();
    return records;
}

TEST(CsvSplitter, AQuotedValueRunsOverLineEndsOnlyWhenItEndsProperly)
{
    // One line of 40,000 characters is under the 64 KB limit, but a value made of two of them is
    // over it. So the line that opens the value is refused for the run-on, while the second line,
    // read again by itself, is accepted.
    const QByteArray kb40(40000, 'a');
    struct TCase {
        const char* Name;
        QByteArray Text;
        std::vector<std::string> Records;
    };
    const TCase cases[] = {
        {"a quote never closed does not swallow the lines after it",
         "S,F,P\n\"O'Neil,Bob,Clerk\nLi,Jo,Cook\n\"Ng\",Al,Chef\n",
         {"1 S|F|P", "2 ! value 1 opens a quote that is not closed: \"O'Neil,Bob,Clerk", "3 Li|Jo|Cook",
          "4 Ng|Al|Chef"}},
        {"a value over two lines with doubled quotes",
         "S,F,P\nPark,Sue,\"Head\n\"\"Sous\"\" chef\"\nLi,Jo,Cook\n",
         {"1 S|F|P", "2 Park|Sue|Head\n\"Sous\" chef", "4 Li|Jo|Cook"}},
        {"two values over line ends in one record",
         "S,F,P\n\"Park\",\"Sue\nAnn\",\"Head\nChef\"\nLi,Jo,Cook\n",
         {"1 S|F|P", "2 Park|Sue\nAnn|Head\nChef", "5 Li|Jo|Cook"}},
        {"more values than the first line",
         "S,F,P\nRay,Tom,\"a\nb\",c,d\nLi,Jo,Cook\n",
         {"1 S|F|P", "2 ! a quoted value opened on this line runs on to more values than the 3 of the first line.",
          "3 b\"|c|d", "4 Li|Jo|Cook"}},
        {"closed only by the end of the file, the value shown up to 40 characters",
         "S,F,P\nRay,Tom,\"open, and never closed as the file ends here\nLi,Jo,Cook",
         {"1 S|F|P", "2 ! value 3 opens a quote that is not closed: \"open, and never closed as the file ends \u2026",
          "3 Li|Jo|Cook"}},
        {"a lone quote on the line it opens", "S,F,P\nRay,\"5\" wide\nx\"\nLi,Jo,Cook\n",
         {"1 S|F|P",
          "2 ! value 2 opens a quote that is not closed (a quote inside it is followed by text): \"5\" wide",
          "3 x\"", "4 Li|Jo|Cook"}},
        {"a NUL byte refuses its line, and a value open before it",
         QByteArray("S,F,P\nLi,J\0o,Cook\nRay,Tom,\"open\nN\0g\nNg,Al,Chef\n", 47),
         {"1 S|F|P", "2 ! the line holds a NUL byte, which text never does.",
          "3 ! value 3 opens a quote that is not closed: \"open", "4 ! the line holds a NUL byte, which text never does.",
          "5 Ng|Al|Chef"}},
        {"a value running on for more than the limit",
         "S,F,P\nRay,Tom,\"" + kb40 + "\n" + kb40 + "\"\nLi,Jo,Cook\n",
         {"1 S|F|P", "2 ! a quoted value opened on this line runs on for more than 64 KB.", "3 <40001>",
          "4 Li|Jo|Cook"}},
        {"a line longer than the limit",
         "S,F,P\r\n" + QByteArray(MaxCsvLineLength + 1, ',') + "\r\nLi,Jo,Cook\r\n",
         {"1 S|F|P", "2 ! the line is longer than 64 KB.", "3 Li|Jo|Cook"}},
        {"a line longer than the limit inside a quoted value",
         "S,F,P\nRay,Tom,\"open\n" + QByteArray(MaxCsvLineLength + 1, 'x') + "\nend\"\n",
         {"1 S|F|P", "2 ! a quoted value opened on this line runs on for more than 64 KB.",
          "3 ! the line is longer than 64 KB.", "4 end\""}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ReadRecords(c.Text), c.Records) << c.Name;
}

TEST(CsvSplitter, LinesAreReadAFewTimesAtMostWhateverTheQuotes)
{
    // Every line closes the value before it and opens another, so each
    // line's value would run on until the first line's 256 values are
    // passed; what follows a line is scanned once for all of them.
    QByteArray text = QByteArray(255, ',') + "\n";
    // Each of these lines could run on for some 250 others before passing the first line's number
    // of values. Scanning afresh for each would decode over a million lines (5000 times 250); the
    // limit checked at the end is 3 * 5002 = 15,006.
    constexpr int lines = 5000;
    for (int i = 0; i < lines; ++i)
        text += "x\",\"y\n";
    text += "Li,Jo\n";
    std::int64_t decoded = 0;
    const std::vector<std::string> records = ReadRecords(text, &decoded);
    // One record for each line of the text: the first line, the 5000 quoted ones and the closing
    // Li,Jo. A value that swallowed its neighbours would make the count smaller.
    ASSERT_EQ(records.size(), std::size_t(lines + 2));
    EXPECT_EQ(records.back(), std::to_string(lines + 2) + " Li|Jo");
    // The prefix compared is the line number, a space and "!", so its length grows with the
    // digits: three characters for "2 !", four for "10 !". ASSERT stops at the first mismatch
    // instead of printing thousands.
    for (int i = 1; i <= lines; ++i)
        ASSERT_EQ(records[std::size_t(i)].substr(0, std::to_string(i + 1).size() + 2),
                  std::to_string(i + 1) + " !")
            << records[std::size_t(i)];
    EXPECT_LT(decoded, 3 * (lines + 2));
}

QByteArray Utf16(const QString& text, bool bigEndian)
{
    // The byte order mark comes first and is what tells the two orders apart: FE FF for
    // big-endian, FF FE for little-endian.
    QByteArray bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        // Each byte is added with an explicit length of 1 because the high byte is often zero,
        // which a C string would drop. U+00FC becomes FC 00 in little-endian order and 00 FC in
        // big-endian.
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

TEST(CsvFile, ReadsUtf16TextAndTheSeparatorItsFirstLineUses)
{
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        char Separator;
        std::vector<std::string> Records;
    };
    const QString tabs = QStringLiteral("Surname\tFirst Name\r\nM\u00FCller\tHans\r\n\u674E\tJo\r\n");
    // The separator is chosen from the first line, counting only what stands outside quotes: the
    // two commas in "Last, first, middle" lose to the one tab after it. A first line with no
    // separator falls back to the comma. Later lines have no say, so the comma in "Cook, chef"
    // stays text.
    const TCase cases[] = {
        {"a spreadsheet's Unicode text: UTF-16 LE, tabs", Utf16(tabs, false), '\t',
         {"1 Surname|First Name", "2 M\xC3\xBCller|Hans", "3 \xE6\x9D\x8E|Jo"}},
        {"UTF-16 BE, commas", Utf16(QStringLiteral("Surname,First\nLi,\"Jo, Jr\"\n"), true), ',',
         {"1 Surname|First", "2 Li|Jo, Jr"}},
        {"semicolons, a comma in a value", "Surname;First;Title\nLi;Jo;Cook, chef\n", ';',
         {"1 Surname|First|Title", "2 Li|Jo|Cook, chef"}},
        {"tabs, and commas inside quotes", "\"Last, first, middle\"\tTitle\nLi, Jo\tCook\n", '\t',
         {"1 Last, first, middle|Title", "2 Li, Jo|Cook"}},
        {"one value", "Surname\nLi\n", ',', {"1 Surname", "2 Li"}},
        {"a NUL byte refuses its line, not the file", QByteArray("S,F\nL\0i,Jo\nNg,Al\n", 17), ',',
         {"1 S|F", "2 ! the line holds a NUL byte, which text never does.", "3 Ng|Al"}},
    };
    for (const TCase& c : cases) {
        // The reader is given the checked bytes, not the original ones, together with the
        // separator found. For the UTF-16 cases those bytes are already converted, since the
        // reader is told nothing of the encoding.
        const TCsvFileText text = CheckCsvText(c.Bytes, QStringLiteral("a.csv"));
        EXPECT_EQ(text.Separator, QLatin1Char(c.Separator)) << c.Name;
        EXPECT_EQ(ReadRecords(text.Bytes, nullptr, text.Separator), c.Records) << c.Name;
    }
}

TEST(CsvFile, ChecksTheBytesAndRefusesWhatIsNotText)
{
    const TCsvFileText utf8 = CheckCsvText(QByteArray("\xEF\xBB\xBFJos\xC3\xA9,M\xC3\xBCller\n"), "a.csv");
    EXPECT_EQ(utf8.Lines, 1);
    // CR LF, a lone CR and a lone LF each end one line, a blank line counts, and so does a last
    // line without an end: a, b, c, the blank one and d make five.
    EXPECT_EQ(CheckCsvText(QByteArray("a\r\nb\rc\n\nd"), "a.csv").Lines, 5);

    TTempDir dir;
    const QString big = QString::fromStdString(dir.Path("big.csv"));
    const QString binary = QString::fromStdString(dir.Path("picture.csv"));
    const QString empty = QString::fromStdString(dir.Path("empty.csv"));
    const QString wide = QString::fromStdString(dir.Path("wide.csv"));
    {
        // 100 MB without writing them: the size alone refuses the file.
        QFile file(big);
        // The inner block closes the file before ReadCsvFile opens it by its path.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(100LL * 1024 * 1024));
    }
    const QString broken = QString::fromStdString(dir.Path("broken.csv"));
    const QString bare = QString::fromStdString(dir.Path("bare.csv"));
    // The literal holds NUL bytes, so its length, 16, is given; without it the array would end
    // before them.
    WriteFile(binary, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    // Seven bytes follow the mark, an odd number, so the last UTF-16 unit lacks its second byte.
    // That makes the file damaged UTF-16 rather than binary data.
    WriteFile(broken, QByteArray("\xFF\xFE" "S\0,\0F\0\n", 9));
    // Cutting the two bytes of the mark leaves text in which every second byte is zero. Without
    // the mark it is not taken for UTF-16 and is refused as binary, whereas a single NUL in a
    // later line costs only that line.
    WriteFile(bare, Utf16(QStringLiteral("Surname,First\n"), false).mid(2));
    WriteFile(empty, "\r\n  \r\n");
    // A first line over the limit refuses the whole file, even though a good line follows. The
    // same length on a later line refuses just that line, as the splitter cases show.
    WriteFile(wide, QByteArray(MaxCsvLineLength + 1, 'x') + "\nAbbott,Ann\n");
    const std::pair<QString, QString> refusals[] = {
        {big, "\"big.csv\" is too large to import (100 MB; at most 32 MB)."},
        {binary, "\"picture.csv\" is not a text file: it holds binary data."},
        {broken, "\"broken.csv\" is marked as UTF-16 text (as a spreadsheet saves \"Unicode text\") but is damaged: it "
                 "cannot be read as such."},
        {bare, "\"bare.csv\" is not a text file: it holds binary data."},
        {empty, "\"empty.csv\" holds no lines to import."},
        {wide, "The first line of \"wide.csv\" is longer than 64 KB; it cannot be imported."},
        {QString::fromStdString(dir.Path("missing.csv")), "\"missing.csv\" cannot be read"},
    };
    for (const auto& [path, message] : refusals) {
        try {
            ReadCsvFile(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const ECsvFileError& e) {
            // Only the start of the message is compared, because the one for the missing file goes
            // on after the words given here.
            EXPECT_TRUE(e.Text.startsWith(message)) << e.Text.toStdString();
        }
    }
    // The limit is on the text of the line without its end: exactly the maximum is accepted, and
    // the CR LF adds the two bytes seen in the size.
    WriteFile(wide, QByteArray(MaxCsvLineLength, 'x') + "\r\n");
    EXPECT_EQ(ReadCsvFile(wide).Bytes.size(), MaxCsvLineLength + 2);
}

TEST(CsvMappingFile, KeepsEachBusinessesCaptionsAndHeaderBox)
{
    TTempDir dir;
    const QString file = CsvMapFile(QString::fromStdString(dir.Path("")));
    EXPECT_TRUE(file.endsWith(QLatin1String("/csvmap.ini")));
    // Both businesses are written to the same file before either is read, so the second write has
    // to leave the first one's section alone.
    WriteCsvMapping(file, "12 345 678 901", {{"Surname", "[Unused]", "First Name"}, true});
    WriteCsvMapping(file, "0", {{"Hourly Rate"}, false});

    // The last argument is the number of columns wanted. Three captions were stored and four are
    // asked for, so the fourth is filled with "[Unused]"; a business with no section gets that for
    // all its columns.
    const TCsvMapping first = ReadCsvMapping(file, "12 345 678 901", 4);
    EXPECT_EQ(first.Captions, (QStringList{"Surname", "[Unused]", "First Name", "[Unused]"}));
    EXPECT_TRUE(first.FirstRow);
    const TCsvMapping sample = ReadCsvMapping(file, "0", 2);
    EXPECT_EQ(sample.Captions, (QStringList{"Hourly Rate", "[Unused]"}));
    EXPECT_FALSE(sample.FirstRow);
    EXPECT_EQ(ReadCsvMapping(file, "99", 1).Captions, QStringList{"[Unused]"});

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The file's raw text is checked as well, because reading back through ReadCsvMapping would
    // succeed with any escaping that both sides agree on. The spaces in the section name must
    // stand as they are.
    const QByteArray text = raw.readAll();
    EXPECT_TRUE(text.contains("[12 345 678 901]")) << text.toStdString();
    EXPECT_TRUE(text.contains("FirstRow=1")) << text.toStdString();
}

class StaffImportTest : public TStaffFixture {
protected:
    TStaffImportResult Import(const QString& text, const QStringList& captions, bool firstRow,
                              TImportProgress* progress = nullptr)
    {
        // The text is encoded as UTF-8 here, so a test that needs other bytes has to call
        // ImportStaff itself.
        return ImportStaff(*DM, CheckCsvText(text.toUtf8(), QStringLiteral("staff.csv")), {captions, firstRow},
                           Today, progress);
    }
    // "Surname|First|…" of the business's rows with that first name.
    std::vector<std::string> Rows(const std::string& columns, const std::string& where)
    {
        // Rows come in the order of their ids, which the tests compare with the order of the
        // lines. The filter on ABN '0' leaves out the staff of other businesses, while StaffCount
        // counts them all.
        return TDatabaseProbe(DatabaseFile())
            .Rows("SELECT " + columns + " FROM Staff WHERE StaffABN='0' AND " + where + " ORDER BY StaffID");
    }
    std::size_t StaffCount() { return TDatabaseProbe(DatabaseFile()).Count("Staff"); }

    const QDate Today{2024, 6, 30};
};

TEST_F(StaffImportTest, BadLinesAreReportedByNumberAndTheOthersStoredAsTyped)
{
    const std::size_t before = StaffCount();
    const QString text = QString::fromUtf8(
        "Payroll,Last,First,Born,Rate,Title\r\n"
        "P1,O'Brien,Aoife,3/04/1980,25.5,\"Cook, head\"\r\n"
        "P2,Smythe,Bo,1/1/1990,1; DROP TABLE Staff,Clerk\r\n"
        "P3,\"Say \"\"Hi\"\"\",Cy,31/02/1985,,Clerk\r\n"
        "P4,Quill,Di\r\n"
        "P5,Wren,Łukasz,,,\r\n"
        "P6,,Ed,,,\r\n"
        "P7,Longname-Longname-Longname-Longname-Longname-Longname,Flo\r\n"
        "P8,Stone,Gus,,,Clerk\r\n"
        "P9,Vale,'; DELETE FROM Staff; --,,,\r\n"
        "P10,\"Open,Hal\r\n");
    const TStaffImportResult result =
        Import(text, {"Payroll No.", "Surname", "First Name", "Date of Birth", "Hourly Rate", "Position Title"}, true);

    EXPECT_EQ(result.Imported, 5);
    std::vector<int> refused;
    for (const TImportIssue& issue : result.Refused)
        refused.push_back(issue.Line);
    EXPECT_EQ(refused, (std::vector<int>{3, 6, 7, 8, 11}));
    ASSERT_EQ(result.Refused.size(), 5u);
    EXPECT_EQ(result.Refused[0].Text, QStringLiteral("\"Hourly Rate\": \"1; DROP TABLE Staff\" is not a valid number"));
    // U+0141 has no place in Windows-1252, the encoding the stored names are read back in. The
    // line is refused and the letter named by its code, rather than stored with a substitute.
    EXPECT_TRUE(result.Refused[1].Text.contains(QStringLiteral("U+0141"))) << result.Refused[1].Text.toStdString();
    EXPECT_EQ(result.Refused[3].Text, QStringLiteral("\"Surname\": \"Surname\" holds at most 50 characters."));
    ASSERT_EQ(result.Notes.size(), 2u);
    EXPECT_EQ(result.Notes[0].Line, 4);
    EXPECT_EQ(result.Notes[0].Text, QStringLiteral("\"31/02/1985\" is not a valid date for \"Date of Birth\"; left empty."));
    EXPECT_EQ(result.Notes[1].Line, 5);

    EXPECT_EQ(StaffCount(), before + 5);
    // Values that are empty, missing from the line or not mapped at all read back as NULL, not as
    // an empty string or zero. StaffSalary and StaffSignedPD are asked for to show this for
    // unmapped columns.
    EXPECT_EQ(Rows("StaffPayrollNumber, StaffSurname, StaffFirstName, StaffDateOfBirth, StaffHourlyRate, "
                   "StaffPositionTitle, StaffSalary, StaffSignedPD",
                   "StaffPayrollNumber LIKE 'P%'"),
              (std::vector<std::string>{"P1|O'Brien|Aoife|3/04/1980|25.5|Cook, head|NULL|NULL",
                                        "P3|Say \"Hi\"|Cy|NULL|NULL|Clerk|NULL|NULL",
                                        "P4|Quill|Di|NULL|NULL|NULL|NULL|NULL",
                                        "P8|Stone|Gus|NULL|NULL|Clerk|NULL|NULL",
                                        std::string("P9|Vale|") + Injection + "|NULL|NULL|NULL|NULL|NULL"}));
    const QString report = ImportReport(result);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Importing process finished.\n\n5 staff record(s) imported.")));
    EXPECT_TRUE(report.contains(QStringLiteral("\nLine 3: \"Hourly Rate\""))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\nLine 11: value 2 opens a quote that is not closed: \"Open,Hal\n"))) << report.toStdString();
}

TEST_F(StaffImportTest, RatesSavedWithAMoneyFormatAreReadAsTheirAmounts)
{
    // As a spreadsheet saves a currency column: the sign, the thousands
    // grouped, the value quoted for its commas.
    const QString text = QStringLiteral("Surname,First,Salary Rate,Hourly Rate\r\n"
                                        "Abbott,Ann,\"$65,000.00\",$21.50\r\n"
                                        "Baxter,Bea,\" $ 70,500 \",\r\n"
                                        "Carver,Cal,\"$65,00.00\",\r\n");
    // The dollar sign, spaces around it and commas between groups of three digits are accepted, so
    // " $ 70,500 " is stored as 70500. "$65,00.00" has a group of two, and the whole line is
    // refused rather than read as 6500.
    const TStaffImportResult result =
        Import(text, {"Surname", "First Name", "Salary Rate", "Hourly Rate"}, true);
    EXPECT_EQ(result.Imported, 2);
    ASSERT_EQ(result.Refused.size(), 1u);
    EXPECT_EQ(result.Refused[0].Line, 4);
    EXPECT_EQ(result.Refused[0].Text, QStringLiteral("\"Salary Rate\": \"$65,00.00\" is not a valid number"));
    EXPECT_EQ(Rows("StaffSurname, StaffSalaryRate, StaffHourlyRate", "StaffFirstName IN ('Ann', 'Bea', 'Cal')"),
              (std::vector<std::string>{"Abbott|65000|21.5", "Baxter|70500|NULL"}));
}

TEST_F(StaffImportTest, EachLineIsReadAsUtf8OrWindows1252AndThoseOfWindows1252AreReported)
{
    // Lines 3, 5 and 7 are not UTF-8; line 6 opens a value never closed,
    // so line 7 is read twice (for line 6 and on its own), listed once.
    const QByteArray bytes = "Surname,First,Position\r\n"
                             "M\xC3\xBCller,Hans,Clerk\r\n"
                             "J\xFCrgens,Eva,Caf\xE9 hand\r\n"
                             "\"Zo\xC3\xAB\",Ann,\"Head\r\n"
                             "Ch\xE9" "f\"\r\n"
                             "Abbott,Guy,\"never closed\r\n"
                             "Mu\xF1oz,Ivy,Cook\r\n";
    const std::size_t before = StaffCount();
    const TStaffImportResult result =
        ImportStaff(*DM, CheckCsvText(bytes, QStringLiteral("staff.csv")),
                    {{"Surname", "First Name", "Position Title"}, true}, Today);
    EXPECT_EQ(result.Imported, 4);
    EXPECT_EQ(result.Windows1252Lines, (std::vector<int>{3, 5, 7}));
    ASSERT_EQ(result.Refused.size(), 1u);
    EXPECT_EQ(result.Refused[0].Line, 6);
    EXPECT_EQ(StaffCount(), before + 4);
    EXPECT_EQ(Rows("StaffSurname, StaffFirstName, StaffPositionTitle",
                   "StaffFirstName IN ('Hans', 'Eva', 'Ann', 'Ivy', 'Guy')"),
              (std::vector<std::string>{"M\xFCller|Hans|Clerk", "J\xFCrgens|Eva|Caf\xE9 hand",
                                        "Zo\xEB|Ann|Head\nCh\xE9" "f", "Mu\xF1oz|Ivy|Cook"}));
    EXPECT_TRUE(ImportReport(result).endsWith(
        QStringLiteral("\n\n3 line(s) read as Windows-1252, as they are not UTF-8: 3, 5, 7.")))
        << ImportReport(result).toStdString();

    // This result is filled by hand, without an import, to reach the limit of the list: of the 25
    // even numbers from 2 to 50 the first twenty, up to 40, are printed and the other five only
    // counted.
    TStaffImportResult many;
    for (int line = 1; line <= 25; ++line)
        many.Windows1252Lines.push_back(line * 2);
    EXPECT_TRUE(ImportReport(many).endsWith(QStringLiteral(
        "25 line(s) read as Windows-1252, as they are not UTF-8: 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, "
        "28, 30, 32, 34, 36, 38, 40 … and 5 more.")))
        << ImportReport(many).toStdString();
}

TEST_F(StaffImportTest, TwoDigitYearsFallIn1930To2029AndABirthDateInTheFutureIsRefused)
{
    const QString text = QStringLiteral("Surname,First,Born,Start,Probation\n"
                                        "Ash,Al,3/4/60,1/7/75,31/12/99\n"
                                        "Birch,Bo,31/12/29,1/1/30,1/1/00\n"
                                        "Cole,Cy,30/06/2024,1/7/24,\n"
                                        "Dale,Di,1/07/2024,2/7/2024,\n");
    // The two-digit years turn between 29 and 30: 1/1/30 is 1930, while 31/12/29 is 2029 and so,
    // as a birth date, in the future. Today itself, 30/06/2024, is accepted as a birth date and
    // the day after is not. Start dates have no such check: 2/7/2024 is stored.
    const TStaffImportResult result =
        Import(text, {"Surname", "First Name", "Date of Birth", "Start Date", "Probation Due Date"}, true);
    EXPECT_EQ(result.Imported, 4);
    EXPECT_EQ(Rows("StaffSurname, StaffDateOfBirth, StaffStartDate, StaffProbationDateDue",
                   "StaffFirstName IN ('Al', 'Bo', 'Cy', 'Di')"),
              (std::vector<std::string>{"Ash|3/04/1960|1/07/1975|31/12/1999", "Birch|NULL|1/01/1930|1/01/2000",
                                        "Cole|30/06/2024|1/07/2024|NULL", "Dale|NULL|2/07/2024|NULL"}));
    ASSERT_EQ(result.Notes.size(), 2u);
    EXPECT_EQ(result.Notes[0].Line, 3);
    // The note quotes the date as it was typed, with its two-digit year, so that it can be found
    // in the file.
    EXPECT_EQ(result.Notes[0].Text,
              QStringLiteral("\"31/12/29\" is in the future for \"Date of Birth\"; left empty."));
    EXPECT_EQ(result.Notes[1].Line, 5);
    EXPECT_EQ(result.Notes[1].Text,
              QStringLiteral("\"1/07/2024\" is in the future for \"Date of Birth\"; left empty."));
}

TEST_F(StaffImportTest, AYearOutside1900To2100OrAStartBeforeTheBirthIsLeftEmpty)
{
    const QString text = QStringLiteral("Surname,First,Born,Start\n"
                                        "Eade,Ed,12/04/1986,30/11/1226\n"
                                        "Fern,Fi,12/04/1986,1/01/1980\n"
                                        "Gale,Gus,1/1/1850,1/1/2000\n"
                                        "Hart,Hal,12/04/1986,12/04/1986\n"
                                        "Ives,Ida,,1/01/2101\n");
    // The start is compared with the birth date only where the latter was kept: Gale's birth in
    // 1850 is dropped and the start in 2000 stays. Hart starts on the very day of birth, which is
    // allowed; only an earlier start is left empty.
    const TStaffImportResult result = Import(text, {"Surname", "First Name", "Date of Birth", "Start Date"}, true);
    EXPECT_EQ(result.Imported, 5);
    EXPECT_EQ(Rows("StaffSurname, StaffDateOfBirth, StaffStartDate", "StaffFirstName IN ('Ed', 'Fi', 'Gus', 'Hal', 'Ida')"),
              (std::vector<std::string>{"Eade|12/04/1986|NULL", "Fern|12/04/1986|NULL", "Gale|NULL|1/01/2000",
                                        "Hart|12/04/1986|12/04/1986", "Ives|NULL|NULL"}));
    ASSERT_EQ(result.Notes.size(), 4u);
    EXPECT_EQ(result.Notes[0].Line, 2);
    EXPECT_EQ(result.Notes[0].Text,
              QStringLiteral("\"30/11/1226\" is not a date from 1900 to 2100 for \"Start Date\"; left empty."));
    EXPECT_EQ(result.Notes[1].Line, 3);
    // This note names both dates, as the fault lies in the pair, and it is the start that gives
    // way while the birth date is stored.
    EXPECT_EQ(result.Notes[1].Text, QStringLiteral("The Start Date (1/01/1980) is before the staff member's Date of "
                                                   "Birth (12/04/1986); left empty."));
    EXPECT_EQ(result.Notes[2].Line, 4);
    EXPECT_EQ(result.Notes[2].Text,
              QStringLiteral("\"1/1/1850\" is not a date from 1900 to 2100 for \"Date of Birth\"; left empty."));
    EXPECT_EQ(result.Notes[3].Line, 6);
    EXPECT_EQ(result.Notes[3].Text,
              QStringLiteral("\"1/01/2101\" is not a date from 1900 to 2100 for \"Start Date\"; left empty."));
}

TEST_F(StaffImportTest, SimilarMembersAreAskedAboutAndCancelLeavesNothing)
{
    AddMember("0", "Ashworth", "Rosalind");
    const std::size_t before = StaffCount();
    // The answers are queued before the import that asks for them, one for each question expected.
    // The counts below show their effect: the two 7s decline a line and the 6 lets it in.
    Services.FakeMessages.Answer(7);
    Services.FakeMessages.Answer(6);
    Services.FakeMessages.Answer(7);
    // Names ending like a member's, or like a line imported before, are
    // asked about; '%' and '_' are not wildcards.
    const QString text = QStringLiteral("worth,alind\nAshworth,Rosalind\n%,_\nNew,Person\nNew,Person\n");
    const TStaffImportResult result = Import(text, {"Surname", "First Name"}, false);
    EXPECT_EQ(result.Imported, 3);
    EXPECT_EQ(result.Declined, 2);
    ASSERT_EQ(Services.FakeMessages.Shown.size(), 3u);
    EXPECT_TRUE(Services.FakeMessages.Shown[2].Text.contains(QStringLiteral("\"Person\" and Surname like \"New\"")));
    EXPECT_EQ(Services.FakeMessages.Shown[0].Text,
              QStringLiteral("There is a staff record with First Name like \"alind\" and Surname like \"worth\", import "
                             "the CSV record?"));
    EXPECT_EQ(StaffCount(), before + 3);

    // A hundred lines; cancelled at the second progress step.
    QString many;
    // The number comes last in each surname, so no surname ends like another (Cancel11 does not
    // end in Cancel1) and no question interrupts the import.
    for (int i = 0; i < 100; ++i)
        many += QStringLiteral("Cancel%1,Row\n").arg(i);
    TScriptedProgress cancelling(2);
    const TStaffImportResult cancelled = Import(many, {"Surname", "First Name"}, false, &cancelling);
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_EQ(cancelled.Imported, 0);
    EXPECT_EQ(cancelling.Steps.size(), 2u);
    EXPECT_EQ(cancelling.Steps.back().second, 100);
    // The count equals that of the first import, so lines handled before the second step have left
    // no row behind.
    EXPECT_EQ(StaffCount(), before + 3);
    EXPECT_EQ(ImportReport(cancelled), QStringLiteral("The import was cancelled; no staff record was imported."));

    TScriptedProgress watching;
    // The same hundred lines go in after the cancel without a question being answered. A row left
    // over from the cancelled run would match its line here as a similar member.
    EXPECT_EQ(Import(many, {"Surname", "First Name"}, false, &watching).Imported, 100);
    ASSERT_FALSE(watching.Steps.empty());
    EXPECT_EQ(watching.Steps.back(), std::make_pair(100, 100));
    EXPECT_EQ(StaffCount(), before + 103);

    // A mapping with no column for the first name is rejected as a whole by an exception, not
    // reported line by line in the result.
    EXPECT_THROW(Import(many, {"Surname", "Hourly Rate"}, false), std::invalid_argument);
}
