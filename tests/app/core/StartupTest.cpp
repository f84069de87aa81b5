// Start-up of the data module: the first run's company data, the start-up
// password, the current company and a database that cannot be opened.
#include "AppTestSupport.h"

#include "CompaniesSql.h"
#include "StartupPassword.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class StartupTest : public TCoreFixture {
protected:
    // Reads the file through a connection of its own, so the tests stop the data module first and
    // see what it left behind.
    std::vector<std::string> Companies()
    {
        return TDatabaseProbe(DatabaseFile())
            .Rows("SELECT CompaniesABN, CompaniesName, CompaniesSelected, CompaniesPassword FROM Companies "
                  "ORDER BY CompaniesABN");
    }

    // A database after its first run, with the businesses given (the first
    // selected) and their start-up password as stored.
    void SeedCompanies(const std::vector<std::pair<std::string, std::string>>& companies,
                       const std::optional<std::string>& password = std::nullopt, bool selectFirst = true)
    {
        Seed(seed::SeedOptions::BareSchema());
        TDatabaseProbe probe(DatabaseFile());
        // Each business gets the same password, or null when none is given. Only the first row can
        // be selected, and none is when selectFirst is false.
        for (std::size_t i = 0; i < companies.size(); ++i)
            probe.Exec("INSERT INTO Companies VALUES (:ABN, :Name, :Selected, :Password)",
                       {TSqlParam::Text("ABN", companies[i].first), TSqlParam::Text("Name", companies[i].second),
                        TSqlParam::Integer("Selected", selectFirst && i == 0),
                        password ? TSqlParam::Text("Password", *password) : TSqlParam::Null("Password", db::ftString)});
    }

    // The message of the start's EStartupError, the data module freed.
    std::string StartError()
    {
        // This text is returned when no error was thrown, so a start that wrongly succeeds fails
        // the comparison with a readable message.
        std::string message = "(started)";
        try {
            Start();
        } catch (const EStartupError& e) {
            message = e.Message;
        }
        // Stops after a failed start too, so that the caller can compare or replace the file and
        // start again.
        Stop();
        return message;
    }

    // The texts of the messages shown since the test began. They add up over several starts and
    // are not cleared by Stop.
    std::vector<QString> Messages() const
    {
        std::vector<QString> texts;
        for (const ui::TMessage& m : Services.FakeMessages.Shown)
            texts.push_back(m.Text);
        return texts;
    }
};

TEST_F(StartupTest, FirstRunWithTheDefaultsWritesTheCompanyAndEndsTheFirstRun)
{
    Seed();
    // Default company data stand for a user who accepts the dialog as it is shown.
    CompanyPrompt.Answer(TCompanyData{});
    Start();
    EXPECT_FALSE(Context.Terminating);
    EXPECT_TRUE(Context.FirstRun);
    EXPECT_EQ(Context.AppTitle, "Brindlemoor Tessaline");
    EXPECT_EQ(Context.BrandName, "Brindlemoor");
    EXPECT_EQ(Context.BusinessName, "My Company");
    EXPECT_EQ(Context.BusinessABN, "12 345 678 900");
    ASSERT_EQ(CompanyPrompt.Asked.size(), 1u);
    EXPECT_EQ(CompanyPrompt.Asked[0].Shown.Name, "My Company");
    EXPECT_EQ(CompanyPrompt.Asked[0].Shown.ABN, "12 345 678 900");
    EXPECT_EQ(CompanyPrompt.Asked[0].Focus, TCompanyField::Name);
    EXPECT_TRUE(Services.FakeInput.Asked.empty()) << "no password is asked on a first run";
    EXPECT_TRUE(Services.FakeMessages.Shown.empty());
    Stop();
    // The sample row stays but is not selected; the new company is added as the selected one, with
    // no password.
    EXPECT_EQ(Companies(), (std::vector<std::string>{"0|Sample Business|0|NULL", "12 345 678 900|My Company|1|NULL"}));
    // The Install table marks a first run that is still to be done, so it must be gone afterwards.
    // The second start below depends on this.
    EXPECT_FALSE(TDatabaseProbe(DatabaseFile()).Tables().count("Install"));

    // The next start takes no company data and asks no password.
    Start();
    EXPECT_FALSE(Context.Terminating);
    // Still the one request of the first start, as the list goes on counting.
    EXPECT_EQ(CompanyPrompt.Asked.size(), 1u);
    EXPECT_EQ(Context.BusinessName, "My Company");
}

TEST_F(StartupTest, CompanyDataIsCheckedInTheDialogsOrderAndStoredAsTyped)
{
    Seed();
    struct TCase {
        TCompanyData Typed;
        QString Message;
        TCompanyField Focus;
    };
    // The rows follow the order of the checks. A correct ABN is 14 characters with its blanks; the
    // third and fourth rows have that length only thanks to a blank at one end, which does not
    // count. The macron letter is the third character of its name, and 101 letters are one over
    // the limit.
    const std::vector<TCase> refused{
        {{"   ", "12 345 678 900"}, "Please enter the company name", TCompanyField::Name},
        {{"Shop", "  " + QString(12, ' ')}, "Please enter the company ABN", TCompanyField::ABN},
        {{"Shop", "12 345 678 90 "}, "The ABN is incorrect, please enter all digits", TCompanyField::ABN},
        {{"Shop", " 2 345 678 900"}, "The ABN is incorrect, please enter all digits", TCompanyField::ABN},
        {{QString::fromUtf8("Sh\u014Dp"), "12 345 678 900"},
         QString::fromUtf8("The character '\u014D' (U+014D) at position 3 cannot be stored."), TCompanyField::Name},
        {{QString(101, 'n'), "12 345 678 900"}, "The company name can be at most 100 characters long.",
         TCompanyField::Name},
    };
    // All the answers are queued before one single start, which must ask again after each refusal
    // until it reaches the accepted one.
    for (const TCase& c : refused)
        CompanyPrompt.Answer(c.Typed);
    // A blank left between digits keeps the length: accepted, as typed.
    const TCompanyData accepted{"Shop & Co  ", "12 345  78 900"};
    CompanyPrompt.Answer(accepted);
    Start();

    // The sizes are asserted, not just expected, because the loop below indexes both lists by
    // them.
    ASSERT_EQ(Services.FakeMessages.Shown.size(), refused.size());
    ASSERT_EQ(CompanyPrompt.Asked.size(), refused.size() + 1);
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(Services.FakeMessages.Shown[i].Caption, "Error");
        EXPECT_EQ(Services.FakeMessages.Shown[i].Text, refused[i].Message) << i;
        // Shown again with what was typed, the edit at fault focused.
        EXPECT_EQ(CompanyPrompt.Asked[i + 1].Shown.Name, refused[i].Typed.Name) << i;
        // Request 0 shows the defaults, so the one that follows refusal i is request i + 1.
        EXPECT_EQ(CompanyPrompt.Asked[i + 1].Focus, refused[i].Focus) << i;
    }
    Stop();
    // The two blanks after the name and the double blank inside the ABN are stored unchanged.
    EXPECT_EQ(Companies(), (std::vector<std::string>{"0|Sample Business|0|NULL", "12 345  78 900|Shop & Co  |1|NULL"}));
}

TEST_F(StartupTest, CancelledCompanyDataEndsStartUpWritingNothing)
{
    Seed();
    // An update file lies ready beside the database, so the test can tell whether a cancelled
    // start goes on to apply it.
    WriteDatabase(DataFile("bfinstall.quv"), {{"CREATE TABLE UserDocs (UserDocsNumber INTEGER)", {}}});
    const std::string before = FileBytes(DataFile("bfinstall.quv"));
    // No value stands for a cancelled dialog.
    CompanyPrompt.Answer(std::nullopt);
    Start();
    EXPECT_TRUE(Context.Terminating);
    EXPECT_FALSE(Context.FirstRun);
    EXPECT_EQ(Context.BusinessName, "");
    // Each statement of the start is recorded, and a cancelled one may only have read.
    for (const TSqlStatement& s : Statements)
        EXPECT_EQ(s.Text.rfind("SELECT", 0), 0u) << s.Text;
    Stop();
    EXPECT_EQ(Companies(), std::vector<std::string>{"0|Sample Business|0|NULL"});
    // The Install table is still there, so the next start is a first run again and asks for the
    // company data.
    EXPECT_TRUE(TDatabaseProbe(DatabaseFile()).Tables().count("Install"));
    EXPECT_EQ(FileBytes(DataFile("bfinstall.quv")), before) << "no update file is applied";
}

TEST_F(StartupTest, NoStoredPasswordAsksNone)
{
    SeedCompanies({{"11 111 111 111", "Shop"}});
    Start();
    EXPECT_TRUE(Services.FakeInput.Asked.empty());
    EXPECT_FALSE(Context.Terminating);
    EXPECT_FALSE(Context.FirstRun);
    EXPECT_EQ(Context.BusinessName, "Shop");
}

// The first answer differs from the password in the case of one letter only. The dialog returns
// empty after the refusal, and one refusal gives one message.
TEST_F(StartupTest, WrongPasswordIsRefusedUntilTheRightOne)
{
    SeedCompanies({{"11 111 111 111", "Shop"}, {"22 222 222 222", "Other"}}, HashStartupPassword("Gate'42", 1000));
    Services.FakeInput.Answer(QString("gate'42"));
    Services.FakeInput.Answer(QString("Gate'42"));
    Start();
    EXPECT_FALSE(Context.Terminating);
    ASSERT_EQ(Services.FakeInput.Asked.size(), 2u);
    const ui::TInputRequest& asked = Services.FakeInput.Asked[0];
    EXPECT_EQ(asked.Caption, "Tessaline Access Password");
    EXPECT_EQ(asked.Prompt, "Password:");
    EXPECT_TRUE(asked.Password);
    EXPECT_EQ(asked.Text, "");
    EXPECT_EQ(Services.FakeInput.Asked[1].Text, "") << "the typed text is cleared";
    EXPECT_EQ(Messages(), std::vector<QString>{"The password you typed is incorrect.  Please retype the password."});
    EXPECT_EQ(Context.BusinessName, "Shop");
}

TEST_F(StartupTest, MasterResetPasswordOpensAndComesFromTheSettings)
{
    SeedCompanies({{"11 111 111 111", "Shop"}}, HashStartupPassword("forgotten", 1000));
    // The stored password is a different one, so only the master password can have opened this
    // start.
    Services.FakeInput.Answer(QString("KQLumbo74"));
    Start();
    EXPECT_FALSE(Context.Terminating);
    EXPECT_TRUE(Services.FakeMessages.Shown.empty());
    Stop();

    // Another master password in the settings: the default one opens nothing.
    Settings.MasterResetPassword = "Another master";
    Services.FakeInput.Answer(QString("KQLumbo74"));
    Services.FakeInput.Answer(QString("Another master"));
    Start();
    EXPECT_FALSE(Context.Terminating);
    // The first start showed no message, so the one counted here is the refusal of the default
    // master password.
    EXPECT_EQ(Services.FakeMessages.Shown.size(), 1u);
    Stop();

    // None in the settings: an empty password is no master password.
    Settings.MasterResetPassword.clear();
    // With no master password set, an empty entry must not match the empty setting. It is refused
    // like any wrong password, which brings the total to two messages, and the next answer
    // cancels.
    Services.FakeInput.Answer(QString(""));
    Services.FakeInput.Answer(std::nullopt);
    Start();
    EXPECT_TRUE(Context.Terminating);
    EXPECT_EQ(Services.FakeMessages.Shown.size(), 2u);
}

TEST_F(StartupTest, AnOlderFilesClearPasswordChecksOnceAndIsKeptAsItsHash)
{
    // The password is stored as clear text for both businesses. Its quote also shows that it
    // passes through the update unharmed.
    SeedCompanies({{"11 111 111 111", "Shop"}, {"22 222 222 222", "Other"}}, std::string("Sesame's"));
    Services.FakeInput.Answer(QString("Sesame's"));
    Start();
    EXPECT_FALSE(Context.Terminating);
    Stop();
    const std::vector<std::string> stored =
        TDatabaseProbe(DatabaseFile()).Rows("SELECT CompaniesPassword FROM Companies");
    // The password belongs to the whole file, so the successful check replaces it in both rows,
    // not only in that of the selected business.
    ASSERT_EQ(stored.size(), 2u);
    for (const std::string& value : stored) {
        EXPECT_TRUE(IsStartupPasswordHash(value)) << value;
        EXPECT_EQ(value.find("Sesame"), std::string::npos);
        EXPECT_TRUE(CheckStartupPassword("Sesame's", value));
    }
    // The hash opens the next start.
    Services.FakeInput.Answer(QString("Sesame's"));
    Start();
    EXPECT_FALSE(Context.Terminating);
    EXPECT_TRUE(Services.FakeMessages.Shown.empty());
}

// The password comes before the current company is read and before updates are applied, so a
// cancelled start leaves the business name empty and the update file in place.
TEST_F(StartupTest, CancelledPasswordEndsStartUpBeforeTheCompanyAndTheUpdates)
{
    SeedCompanies({{"11 111 111 111", "Shop"}}, HashStartupPassword("secret", 1000));
    WriteDatabase(DataFile("bfinstall.quv"), {{"CREATE TABLE UserDocs (UserDocsNumber INTEGER)", {}}});
    Services.FakeInput.Answer(QString("wrong"));
    Services.FakeInput.Answer(std::nullopt);
    Start();
    EXPECT_TRUE(Context.Terminating);
    EXPECT_EQ(Context.BusinessName, "");
    EXPECT_EQ(Services.FakeMessages.Shown.size(), 1u) << "the wrong password's message only";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(DataFile("bfinstall.quv"))));
}

TEST_F(StartupTest, CurrentCompanyIsTheSelectedOneElseTheFirst)
{
    // No row is selected at first; the second is then marked, so that simply taking the first row
    // would not pass.
    SeedCompanies({{"11 111 111 111", "First"}, {"22 222 222 222", "Second"}}, std::nullopt, false);
    {
        TDatabaseProbe probe(DatabaseFile());
        probe.Exec("UPDATE Companies SET CompaniesSelected=1 WHERE CompaniesName='Second'");
    }
    Start();
    EXPECT_EQ(Context.BusinessName, "Second");
    EXPECT_EQ(Context.BusinessABN, "22 222 222 222");
    Stop();
    // With no row selected, the start falls back to the first one.
    TDatabaseProbe(DatabaseFile()).Exec("UPDATE Companies SET CompaniesSelected=0");
    Start();
    EXPECT_EQ(Context.BusinessName, "First");
    Stop();
    // With no company left the start shows a message but goes on: the name and ABN are empty and
    // Terminating stays false.
    TDatabaseProbe(DatabaseFile()).Exec("DELETE FROM Companies");
    Start();
    EXPECT_EQ(Messages(), std::vector<QString>{"There is a problem with the companies database."});
    EXPECT_EQ(Context.BusinessName, "");
    EXPECT_EQ(Context.BusinessABN, "");
    EXPECT_FALSE(Context.Terminating);
}

TEST_F(StartupTest, ADatabaseThatCannotBeOpenedIsNamedAndLeftAsItWas)
{
    // Runs a start that must fail and checks that the message names the file, its bytes are
    // unchanged, no statement was run and no company data were asked for.
    const auto expectRefused = [&](const std::string& why) {
        const std::string before = FileBytes(DatabaseFile());
        const std::string message = StartError();
        EXPECT_EQ(message.rfind("Cannot open the database " + DatabaseFile() + ": ", 0), 0u) << why << ": " << message;
        EXPECT_EQ(FileBytes(DatabaseFile()), before) << why;
        EXPECT_TRUE(Statements.empty()) << why;
        EXPECT_TRUE(CompanyPrompt.Asked.empty()) << why;
    };
    // Without a file there are no bytes to compare, so this case and the directory below look at
    // the message only, and compare it whole.
    EXPECT_EQ(StartError(), "Cannot open the database " + DatabaseFile() + ": there is no such file.");
    std::filesystem::create_directory(DatabaseFile());
    EXPECT_EQ(StartError(), "Cannot open the database " + DatabaseFile() + ": it is not a file.");
    std::filesystem::remove(DatabaseFile());
    // Not a database.
    std::ofstream(DatabaseFile(), std::ios::binary) << std::string(8192, 'x');
    expectRefused("not a database");
    std::filesystem::remove(DatabaseFile());
    // Another password than the settings say.
    Seed();
    Settings.DatabasePassword = "not the one";
    expectRefused("another password");
    // Put back so that the next case is refused for the lock alone and not for the password.
    Settings.DatabasePassword = DefaultDatabasePassword;
    // Held exclusively by another connection.
    TQUVDatabase holder;
    holder.SetDatabaseName("Holder");
    holder.SetDatabaseFileName(DatabaseFile());
    holder.Password = DefaultDatabasePassword;
    holder.Exclusive = true;
    holder.SilentMode = true;
    holder.Open();
    expectRefused("locked");
}

// Here the database opens, but a table is missing, so the message begins with "Cannot use" and not
// with "Cannot open" and must name the table.
TEST_F(StartupTest, ADatabaseLackingATableTheStartReadsIsNamedAndLeftAsItWas)
{
    struct TCase {
        const char* Name;
        seed::SeedOptions Options;
        bool FirstRun;
    };
    for (const TCase& c : {TCase{"first run", seed::SeedOptions::Shipped(), true},
                           TCase{"later start", seed::SeedOptions::BareSchema(), false}}) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(DatabaseFile());
        Seed(c.Options);
        TDatabaseProbe(DatabaseFile()).Exec("DROP TABLE Companies");
        // Only a first run asks for company data. An answer left in the queue would also disturb
        // the next case.
        if (c.FirstRun)
            CompanyPrompt.Answer(TCompanyData{});
        const std::string before = FileBytes(DatabaseFile());
        const std::string message = StartError();
        EXPECT_EQ(message.rfind("Cannot use the database " + DatabaseFile() + ": ", 0), 0u) << message;
        EXPECT_NE(message.find("Companies"), std::string::npos) << message;
        EXPECT_EQ(FileBytes(DatabaseFile()), before);
        // On the first run this proves that the data were asked for before the start failed, and
        // the unchanged bytes show that nothing of them was kept.
        EXPECT_EQ(CompanyPrompt.Remaining(), 0u);
    }
}

} // namespace
