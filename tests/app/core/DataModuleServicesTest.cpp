// The data module's routines: codes and dates, the merge rule, printing by
// name, the name of a saved document and the package questions, on a data
// module started on a seeded folder.
#include "AppTestSupport.h"

#include "AppSchema.h"
#include "DateTime.h"
#include "DocumentsSql.h"
#include "UiText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The replacement is one character for one, so a doubled quote becomes two backquotes and the
// length stays the same. AskFormName gives names the same treatment further down, where "Staff's
// copy" comes back as "Staff`s copy".
TEST(DataModuleCodes, EscapeQuotesTurnsEveryQuoteIntoABackquote)
{
    EXPECT_EQ(EscapeQuotes("O'Brien's ''list''"), "O`Brien`s ``list``");
    EXPECT_EQ(EscapeQuotes("plain"), "plain");
}

TEST(DataModuleCodes, ProbationPeriodsByIndex)
{
    // Starting on 31 January 2024 tells days from calendar months: 30 days on is 1 March, because
    // February has 29 days that year, while a month's step would stay in February.
    const double start = rtl::EncodeDate(2024, 1, 31);
    // Entry index - 1 belongs to that index: 1 to 6 are multiples of 30 days, 7 to 12 are one to
    // six weeks. Index 8, for example, reads days[7] and expects start + 14.
    const int days[] = {30, 60, 90, 120, 150, 180, 7, 14, 21, 28, 35, 42};
    for (int index = 1; index <= 12; ++index)
        EXPECT_EQ(ProbationDueDate(index, start), start + days[index - 1]) << index;
    // The two indexes just outside 1 to 12 give -1 instead of a date, so a caller has to test for
    // it before using the result.
    EXPECT_EQ(ProbationDueDate(0, start), -1);
    EXPECT_EQ(ProbationDueDate(13, start), -1);
}

TEST(DataModuleCodes, ReviewMonthCodes)
{
    // Case is ignored but the whole text must match: a leading blank or a missing letter falls
    // through to 14, as the empty text does. Since "6 MONTHLY" is 14 too, the code alone does not
    // tell an unknown text from that choice.
    const std::vector<std::pair<std::string, int>> cases{
        {"january", 1}, {"March", 3}, {"DECEMBER", 12}, {"3 Monthly", 13}, {"6 MONTHLY", 14}, {"", 14},
        {" March", 14}, {"Marc", 14}};
    for (const auto& [text, code] : cases)
        EXPECT_EQ(ReviewMonthCode(text), code) << '"' << text << '"';
}

TEST(DataModuleCodes, DocumentCodePrefixes)
{
    // Each row lists the numbers that share a prefix. The last row expects no prefix, mostly for
    // numbers next to known ones, such as 110 and 117 around 111 to 116. The "MS: " group goes
    // from 3349 to 33410, not to 3350, so it is not one unbroken range.
    const std::vector<std::pair<std::vector<int>, std::string>> table{
        {{111}, "AF: "}, {{112}, "IV: "}, {{113, 115}, "IG: "}, {{114, 116}, "RC: "}, {{121, 122}, "LOO:"},
        {{123, 124}, "PD: "}, {{125, 126}, "OC: "}, {{127}, "SAF:"},
        {{130, 132, 133, 134, 135, 136, 137, 231, 232, 234}, "P:  "}, {{131}, "PI: "}, {{211, 212}, "PR: "},
        {{213}, "AP: "}, {{221}, "LA: "}, {{222}, "TGA:"}, {{223}, "EC: "}, {{224}, "WF: "}, {{225}, "TN: "},
        {{226}, "MA: "}, {{227}, "MM: "}, {{228}, "CF: "}, {{251}, "SR: "}, {{314}, "TNA:"}, {{321}, "SS: "},
        {{323}, "ES: "}, {{331}, "CR: "}, {{332}, "CS: "}, {{333}, "ST: "}, {{413}, "MR: "}, {{414}, "RR: "},
        {{419}, "YP: "}, {{421}, "SAC:"}, {{500}, "FC: "},
        {{3341, 3342, 3343, 3344, 3345, 3346, 3347, 3348, 3349, 33410}, "MS: "},
        {{0, 110, 117, 128, 138, 230, 233, 324, 3340, 33411, -1}, ""}};
    for (const auto& [numbers, prefix] : table)
        for (int number : numbers) {
            EXPECT_EQ(DocumentCodePrefix(number), prefix) << number;
            // A prefix is padded to four characters, "P:  " with two blanks and "LOO:" with none,
            // so the name behind it starts at the same offset whatever the code.
            EXPECT_TRUE(prefix.empty() || prefix.size() == 4) << number;
        }
}

TEST(DataModuleCodes, DateTextIsTheAustralianShortDate)
{
    // The day has no leading zero but the month has, so 5 March gives "5/03/2009".
    EXPECT_EQ(DateText(rtl::EncodeDate(2009, 3, 5)), "5/03/2009");
    EXPECT_EQ(DateText(rtl::EncodeDate(2024, 12, 31)), "31/12/2024");
}

class DataModuleServicesTest : public TCoreFixture {
protected:
    // The rows are written through a separate probe before the data module starts, because the
    // start picks the current business from them.
    void SetUp() override
    {
        Seed(seed::SeedOptions::BareSchema());
        // Two businesses, each with a document of the same name.
        TDatabaseProbe probe(DatabaseFile());
        // Of the two master documents, AskFormName refuses the name of the first outright and
        // offers to replace the second, so both kinds are needed.
        probe.Exec("INSERT INTO SubCategories VALUES (1, 'Recruitment Forms', 'REC')");
        probe.Exec("INSERT INTO MasterDocs (MasterDocsID, MasterDocsSubcategoryID, MasterDocsNumber, MasterDocsType, "
                   "MasterDocsName, MasterDocsText, MasterDocsSavePDF) VALUES (111, 1, 111, 'M', '111 Application "
                   "Form', :Text, :SavePDF)",
                   {TSqlParam::Memo("Text", RtfText("Application form")), TSqlParam::Boolean("SavePDF", true)});
        probe.Exec("INSERT INTO MasterDocs (MasterDocsID, MasterDocsSubcategoryID, MasterDocsNumber, MasterDocsType, "
                   "MasterDocsName, MasterDocsText) VALUES (900, 1, 900, 'L', 'Library sheet', :Text)",
                   {TSqlParam::Memo("Text", RtfText("Library"))});
        // The comparison gives 1 for "Mine" and 0 for "Theirs", which makes "Mine" the business
        // selected at the start. The name is wrapped in std::string because comparing two char
        // pointers would compare addresses.
        for (const auto& [abn, name] : {std::pair{"11 111 111 111", "Mine"}, {"22 222 222 222", "Theirs"}})
            probe.Exec("INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, :Name, "
                       ":Selected)",
                       {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name),
                        TSqlParam::Integer("Selected", std::string(name) == "Mine")});
        // Both businesses get both names, four rows in all, and only the text says whose row was
        // found. The second name would end a quoted literal and drop a table if it were pasted
        // into a statement.
        for (const auto& [abn, text] : {std::pair{"11 111 111 111", "mine"}, {"22 222 222 222", "theirs"}})
            for (const char* name : {"AF: Shared name", "O`Brien's offer'; DROP TABLE Staff; --"})
                probe.Exec("INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES "
                           "(:ABN, 111, :Name, :Text)",
                           {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name),
                            TSqlParam::Memo("Text", RtfText(text))});
        probe.Database.Close();
        Start();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with the
        // wrong business.
        ASSERT_EQ(Context.BusinessABN, "11 111 111 111");
        // The start's own statements are dropped, leaving the log to what the test itself causes.
        Statements.clear();
    }
};

TEST_F(DataModuleServicesTest, MergeRuleFillsTheBusinessFieldsOnly)
{
    EXPECT_EQ(DM->BusinessFieldValue("BUSINESSNAME"), QString("Mine"));
    EXPECT_EQ(DM->BusinessFieldValue("businessname"), QString("Mine"));
    EXPECT_EQ(DM->BusinessFieldValue("ABN"), QString("ABN 11 111 111 111"));
    // A field that is not the business's gives no value at all, which differs from an empty text.
    EXPECT_EQ(DM->BusinessFieldValue("EdtDear"), std::nullopt);
}

TEST_F(DataModuleServicesTest, PrintByNameFindsATemplateOrTheCurrentBusinessesDocument)
{
    DM->PrintDocumentByName("111 Application Form");
    DM->PrintDocumentByName("AF: Shared name");
    DM->PrintDocumentByName("O`Brien's offer'; DROP TABLE Staff; --");
    ASSERT_EQ(Output.Prints.size(), 3u);
    EXPECT_EQ(Output.Prints[0], std::pair(RtfText("Application form"), std::string("111 Application Form")));
    // "theirs" here would mean the lookup went by name without the ABN.
    EXPECT_EQ(Output.Prints[1].first, RtfText("mine"));
    EXPECT_EQ(Output.Prints[2].first, RtfText("mine"));
    // The names travel as values, never as part of the statement.
    for (const TSqlStatement& s : Statements)
        EXPECT_EQ(s.Text.find("Shared"), std::string::npos) << s.Text;
    EXPECT_TRUE(Services.FakeMessages.Shown.empty());

    // Another business's document is not there for this one.
    Context.BusinessABN = "33 333 333 333";
    // The changed ABN counts at once, without a restart, and the failed lookup prints nothing, so
    // the count stays at 3.
    DM->PrintDocumentByName("AF: Shared name");
    EXPECT_EQ(Output.Prints.size(), 3u);
    ASSERT_EQ(Services.FakeMessages.Shown.size(), 1u);
    EXPECT_EQ(Services.FakeMessages.Shown[0].Caption, "Error");
    EXPECT_EQ(Services.FakeMessages.Shown[0].Text, "ERROR: \"AF: Shared name\" form not found");
    Stop();
    EXPECT_EQ(TDatabaseProbe(DatabaseFile()).Count("Staff"), 0u) << "Staff is still there";
}

TEST_F(DataModuleServicesTest, AskFormNameChecksTheNameBeforeAcceptingIt)
{
    auto& input = Services.FakeInput;
    auto& messages = Services.FakeMessages;
    // Blanks, a template's name, then a name with a quote that no template has.
    input.Answer(QString("   "));
    input.Answer(QString(" 111 Application Form "));
    input.Answer(QString(" Staff's copy "));
    // One call uses up all three answers: it asks again after each refusal, then returns the
    // accepted name trimmed and with its quote replaced.
    EXPECT_EQ(DM->AskFormName("AF: Draft"), "Staff`s copy");
    ASSERT_EQ(input.Asked.size(), 3u);
    EXPECT_EQ(input.Asked[0].Caption, "Form Name");
    EXPECT_EQ(input.Asked[0].Prompt, "Please enter form name");
    EXPECT_EQ(input.Asked[0].Text, "AF: Draft");
    EXPECT_EQ(input.Asked[0].OkCaption, "Save");
    EXPECT_EQ(input.Asked[0].MaxLength, FormNameLength);
    EXPECT_EQ(input.Asked[1].Text, "   ") << "asked again with what was typed";
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(messages.Shown[0].Text, "ERROR: Form Name is empty");
    EXPECT_EQ(messages.Shown[1].Text, "The selected name belongs to a Master Form, cannot be used");

    // A library row of the name: replacing is asked, and only Yes accepts.
    messages.Shown.clear();
    input.Answer(QString("Library sheet"));
    // No leads back to the input box, which is why a second name is queued before the Yes.
    messages.Answer(ui::mrNo);
    input.Answer(QString("Library sheet"));
    messages.Answer(ui::mrYes);
    EXPECT_EQ(DM->AskFormName(""), "Library sheet");
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(messages.Shown[0].Caption, "Please Confirm");
    EXPECT_EQ(messages.Shown[0].Text, "A form named \"Library sheet\" already exist. Do you wish to replace it?");
    EXPECT_EQ(messages.Shown[0].Buttons, ui::TMessageButtons::YesNo);

    // Cancel gives the empty name; a longer text is cut to the edit's 250 characters.
    input.Answer(std::nullopt);
    // A blank entry is refused with a message, so an empty result can be read as cancelled.
    EXPECT_EQ(DM->AskFormName("x"), "");
    input.Answer(QString(300, QChar('n')));
    EXPECT_EQ(DM->AskFormName(""), std::string(250, 'n'));
    // An answer left in a queue would mean that fewer questions were asked than the test planned
    // for.
    Services.VerifyAllUsed();
}

TEST_F(DataModuleServicesTest, DocumentTablesAndTheCurrentBusinessesList)
{
    DM->OpenDocumentTables();
    EXPECT_TRUE(DM->tabMasterDocs.Active());
    EXPECT_TRUE(DM->tabUserDocs.Active());
    EXPECT_TRUE(DM->tabInfoDocs.Active());
    ASSERT_TRUE(DM->qryUserDocs.Active());
    std::vector<std::string> names;
    for (; !DM->qryUserDocs.Eof(); DM->qryUserDocs.Next())
        names.push_back(DM->qryUserDocs.FieldByName("UserDocsName").AsString());
    // Sorted first, so the check does not depend on the order in which the query returns its rows.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AF: Shared name", "O`Brien's offer'; DROP TABLE Staff; --"}));
    EXPECT_FALSE(DM->qryUserDocs.CanModify());
    // Open already: not sent again.
    const std::size_t sent = Statements.size();
    DM->OpenDocumentTables();
    // An unchanged count shows that the second call sent nothing.
    EXPECT_EQ(Statements.size(), sent);
}

TEST_F(DataModuleServicesTest, PackagesOfTheCurrentBusinessOnly)
{
    // Asked before CreatePackageTables has run, the questions answer false instead of failing.
    EXPECT_FALSE(DM->HasCustomBranding());
    EXPECT_FALSE(DM->HasIndustryPackage());
    EXPECT_FALSE(DM->HasAnyPackage());
    CreatePackageTables(*DM);
    // The types differ by business: "1" counts only as some package, "0" as an industry package.
    // Switching the ABN below therefore changes the answer without touching a row.
    for (const auto& [abn, type] : {std::pair{"11 111 111 111", "1"}, {"22 222 222 222", "0"}})
        DM->ExecSQLText(DM->qryTemp, "INSERT INTO Industries (IndustryABN, IndustryName, IndustryType) VALUES (:ABN, "
                                     "'Pack', :Type)",
                        {TSqlParam::Text("ABN", abn), TSqlParam::Text("Type", type)});
    EXPECT_FALSE(DM->HasIndustryPackage()) << "a library package is no industry package";
    EXPECT_TRUE(DM->HasAnyPackage());
    Context.BusinessABN = "22 222 222 222";
    EXPECT_TRUE(DM->HasIndustryPackage());
    // No row carries this ABN, so the packages of the other two businesses must not count.
    Context.BusinessABN = "0";
    EXPECT_FALSE(DM->HasAnyPackage());
}

TEST_F(DataModuleServicesTest, PreviewAndOrientationGoToTheWindows)
{
    DM->PreviewDocument("text", true);
    DM->SetPrinterOrientation(true);
    // The fake output records each call with its arguments, so one entry in each list also shows
    // that nothing was sent twice.
    EXPECT_EQ(Output.Previews, (std::vector<std::pair<std::string, bool>>{{"text", true}}));
    EXPECT_EQ(Output.Orientations, std::vector<bool>{true});
}

} // namespace
