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
#include <vector>

namespace {

const char* const Injection = "'; DELETE FROM Staff; --";

struct TSplitCase {
    const char* Line;
    QStringList Fields;
    bool Unterminated;
};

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
}

TEST(CsvSplitter, RecordsKeepLineBreaksInQuotesAndTheirFirstLineNumbers)
{
    const QString text =
        QStringLiteral("a,b\r\n\"two\r\nlines\",c\n1,\"x\ny\"\",z\nw\"\n\nlast,\"open\nto the end");
    TCsvRecordReader reader(text);
    TCsvRecord record;
    std::vector<std::pair<int, QStringList>> records;
    std::vector<bool> open;
    while (reader.Next(record)) {
        records.push_back({record.Line, record.Fields});
        open.push_back(record.Unterminated);
        EXPECT_EQ(record.Empty, record.Line == 7);
    }
    const std::vector<std::pair<int, QStringList>> expected = {{1, {"a", "b"}},
                                                               {2, {"two\nlines", "c"}},
                                                               {4, {"1", "x\ny\",z\nw"}},
                                                               {7, {}},
                                                               {8, {"last", "open\nto the end"}}};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(open, (std::vector<bool>{false, false, false, false, true}));
}

TEST(CsvFile, DecodesUtf8OrWindows1252AndRefusesWhatIsNotText)
{
    const TCsvFileText utf8 = DecodeCsvText(QByteArray("\xEF\xBB\xBFJos\xC3\xA9,M\xC3\xBCller\n"), "a.csv");
    EXPECT_EQ(utf8.Text, QStringLiteral("José,Müller\n"));
    EXPECT_FALSE(utf8.Windows1252);
    EXPECT_EQ(utf8.Lines, 1);
    const TCsvFileText ansi = DecodeCsvText(QByteArray("Jos\xE9,\x80\x35\r\nx"), "a.csv");
    EXPECT_EQ(ansi.Text, QStringLiteral("José,€5\r\nx"));
    EXPECT_TRUE(ansi.Windows1252);
    EXPECT_EQ(ansi.Lines, 2);

    TTempDir dir;
    const QString big = QString::fromStdString(dir.Path("big.csv"));
    const QString binary = QString::fromStdString(dir.Path("picture.csv"));
    const QString empty = QString::fromStdString(dir.Path("empty.csv"));
    {
        // 100 MB without writing them: the size alone refuses the file.
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(100LL * 1024 * 1024));
    }
    WriteFile(binary, QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    WriteFile(empty, "\r\n  \r\n");
    const std::pair<QString, QString> refusals[] = {
        {big, "\"big.csv\" is too large to import (100 MB; at most 32 MB)."},
        {binary, "\"picture.csv\" is not a text file: it holds binary data."},
        {empty, "\"empty.csv\" holds no lines to import."},
        {QString::fromStdString(dir.Path("missing.csv")), "\"missing.csv\" cannot be read"},
    };
    for (const auto& [path, message] : refusals) {
        try {
            ReadCsvFile(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const ECsvFileError& e) {
            EXPECT_TRUE(e.Text.startsWith(message)) << e.Text.toStdString();
        }
    }
}

TEST(CsvMappingFile, KeepsEachBusinessesCaptionsAndHeaderBox)
{
    TTempDir dir;
    const QString file = CsvMapFile(QString::fromStdString(dir.Path("")));
    EXPECT_TRUE(file.endsWith(QLatin1String("/csvmap.ini")));
    WriteCsvMapping(file, "12 345 678 901", {{"Surname", "[Unused]", "First Name"}, true});
    WriteCsvMapping(file, "0", {{"Hourly Rate"}, false});

    const TCsvMapping first = ReadCsvMapping(file, "12 345 678 901", 4);
    EXPECT_EQ(first.Captions, (QStringList{"Surname", "[Unused]", "First Name", "[Unused]"}));
    EXPECT_TRUE(first.FirstRow);
    const TCsvMapping sample = ReadCsvMapping(file, "0", 2);
    EXPECT_EQ(sample.Captions, (QStringList{"Hourly Rate", "[Unused]"}));
    EXPECT_FALSE(sample.FirstRow);
    EXPECT_EQ(ReadCsvMapping(file, "99", 1).Captions, QStringList{"[Unused]"});

    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    EXPECT_TRUE(text.contains("[12 345 678 901]")) << text.toStdString();
    EXPECT_TRUE(text.contains("FirstRow=1")) << text.toStdString();
}

class StaffImportTest : public TStaffFixture {
protected:
    TStaffImportResult Import(const QString& text, const QStringList& captions, bool firstRow,
                              TImportProgress* progress = nullptr)
    {
        return ImportStaff(*DM, text, {captions, firstRow}, progress);
    }
    // "Surname|First|…" of the business's rows with that first name.
    std::vector<std::string> Rows(const std::string& columns, const std::string& where)
    {
        return TDatabaseProbe(DatabaseFile())
            .Rows("SELECT " + columns + " FROM Staff WHERE StaffABN='0' AND " + where + " ORDER BY StaffID");
    }
    std::size_t StaffCount() { return TDatabaseProbe(DatabaseFile()).Count("Staff"); }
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
    EXPECT_TRUE(result.Refused[1].Text.contains(QStringLiteral("U+0141"))) << result.Refused[1].Text.toStdString();
    EXPECT_EQ(result.Refused[3].Text, QStringLiteral("\"Surname\": \"Surname\" holds at most 50 characters."));
    ASSERT_EQ(result.Notes.size(), 2u);
    EXPECT_EQ(result.Notes[0].Line, 4);
    EXPECT_EQ(result.Notes[0].Text, QStringLiteral("\"31/02/1985\" is not a valid date for \"Date of Birth\"; left empty."));
    EXPECT_EQ(result.Notes[1].Line, 5);

    EXPECT_EQ(StaffCount(), before + 5);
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
    EXPECT_TRUE(report.contains(QStringLiteral("\nLine 11: a quoted value is not closed"))) << report.toStdString();
}

TEST_F(StaffImportTest, SimilarMembersAreAskedAboutAndCancelLeavesNothing)
{
    AddMember("0", "Ashworth", "Rosalind");
    const std::size_t before = StaffCount();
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
    for (int i = 0; i < 100; ++i)
        many += QStringLiteral("Cancel%1,Row\n").arg(i);
    TScriptedProgress cancelling(2);
    const TStaffImportResult cancelled = Import(many, {"Surname", "First Name"}, false, &cancelling);
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_EQ(cancelled.Imported, 0);
    EXPECT_EQ(cancelling.Steps.size(), 2u);
    EXPECT_EQ(cancelling.Steps.back().second, 100);
    EXPECT_EQ(StaffCount(), before + 3);
    EXPECT_EQ(ImportReport(cancelled), QStringLiteral("The import was cancelled; no staff record was imported."));

    TScriptedProgress watching;
    EXPECT_EQ(Import(many, {"Surname", "First Name"}, false, &watching).Imported, 100);
    ASSERT_FALSE(watching.Steps.empty());
    EXPECT_EQ(watching.Steps.back(), std::make_pair(100, 100));
    EXPECT_EQ(StaffCount(), before + 103);

    EXPECT_THROW(Import(many, {"Surname", "Hourly Rate"}, false), std::invalid_argument);
}
