/*
 * Builds a database filled with one made-up business, replays lists of SQL statements against a
 * database, and times work. PrepareBusiness creates the file, fills it and closes it again, so a
 * caller opens it anew with OpenDatabase before measuring. Queries find their database by its
 * name, so the name given to Replay has to be the one the database was opened under. The generated
 * rows depend only on the counts and templates passed in and on the seed database, which keeps
 * runs comparable.
 */
#include "BenchBusiness.h"

#include "Program.h"
#include "ProgramSettings.h"
#include "QUVDatabase.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "SeedDatabase.h"

#include <algorithm>
#include <chrono>

namespace benchdata {
namespace {

namespace fs = std::filesystem;

// The query object is reused from statement to statement, so it is closed before its text changes,
// and the parameters are bound once the text that names them is in place.
void Exec(TQUVQuery& query, const std::string& sql, const TSqlParams& params = {})
{
    query.Close();
    query.SQL().SetText(sql);
    BindParams(query, params);
    query.ExecSQL();
}

// Serves a business that lists no templates of its own. The sorted order gives each document the
// same template number in every run.
std::vector<std::int32_t> LibraryTemplates(TQUVQuery& query)
{
    query.Close();
    query.SQL().SetText("SELECT MasterDocsNumber FROM MasterDocs ORDER BY MasterDocsNumber");
    query.Open();
    std::vector<std::int32_t> numbers;
    for (; !query.Eof(); query.Next())
        numbers.push_back(query.FieldByName("MasterDocsNumber").AsInteger());
    query.Close();
    return numbers;
}

} // namespace

void OpenDatabase(TQUVDatabase& db, const std::string& name, const fs::path& folder)
{
    db.SetDatabaseName(name);
    db.SetDatabaseFileName((folder / DatabaseFileName).string());
    db.Password = DefaultDatabasePassword;
    db.MultiUser = true;
    db.MaxConnections = 500;
    db.SilentMode = true;
    db.Open();
}

// Any earlier file is removed first, so nothing carries over from a previous business; a missing
// file is no error to remove.
void PrepareBusiness(const fs::path& folder, const TBusiness& business)
{
    fs::create_directories(folder);
    fs::remove(folder / DatabaseFileName);
    seed::BuildSeedDatabase(folder.string());
    TQUVDatabase db;
    OpenDatabase(db, "BenchPrepare", folder);
    TQUVQuery query;
    query.SetDatabaseName("BenchPrepare");
    Exec(query, "DROP TABLE Install");
    // Clearing the flag on the existing companies before the insert leaves the new business as the
    // only selected one.
    Exec(query, "UPDATE Companies SET CompaniesSelected=0");
    Exec(query, "INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, :Name, 1)",
         {TSqlParam::Text("ABN", BusinessABN), TSqlParam::Text("Name", BusinessName)});
    const std::vector<std::int32_t> templates =
        business.Templates.empty() ? LibraryTemplates(query) : business.Templates;
    // Sets the size of the documents: each sentence is 59 characters, so 100 of them add 5,900 to
    // every text.
    std::string sentences;
    for (int i = 0; i < business.Sentences; ++i)
        sentences += "The employee agrees to the terms set out in this document. ";
    db.StartTransaction();
    // The template numbers are dealt out in turn: with three templates, documents 0, 1, 2 and 3
    // take the first, second, third and first again.
    for (int i = 0; i < business.Documents; ++i)
        Exec(query, "INSERT INTO UserDocs (UserDocsABN, UserDocsNumber, UserDocsName, UserDocsText) VALUES (:ABN, "
                    ":Number, :Name, :Text)",
             {TSqlParam::Text("ABN", BusinessABN),
              TSqlParam::Integer("Number", templates[static_cast<std::size_t>(i) % templates.size()]),
              TSqlParam::Text("Name", "Document " + std::to_string(i)),
              TSqlParam::Memo("Text", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Document " + std::to_string(i) +
                                          ". " + sentences + "\\par}")});
    const char* departments[] = {"Sales", "Kitchen", "Warehouse", "Administration", "Floor"};
    // Values are computed from i instead of drawn at random. Surnames come out scattered, 919 for
    // i = 1 and 838 for i = 2, and birth dates stay within 30000 to 38999, below the lowest start
    // date of 40000.
    for (int i = 0; i < business.Staff; ++i)
        Exec(query,
             "INSERT INTO Staff (StaffABN, StaffPayrollNumber, StaffSurname, StaffFirstName, StaffDepartment, "
             "StaffStartDate, StaffDateOfBirth, StaffStatus, StaffSource, StaffSignedPD) VALUES (:ABN, :P, :S, :F, "
             ":D, :Start, :Birth, :Status, :Source, :PD)",
             {TSqlParam::Text("ABN", BusinessABN), TSqlParam::Text("P", "P" + std::to_string(10000 + i)),
              TSqlParam::Text("S", "Surname" + std::to_string(i * 7919 % 1000)),
              TSqlParam::Text("F", "First" + std::to_string(i)), TSqlParam::Text("D", departments[i % 5]),
              TSqlParam::Date("Start", 40000 + i), TSqlParam::Date("Birth", 30000 + i * 37 % 9000),
              TSqlParam::Text("Status", departments[i % 3]), TSqlParam::Text("Source", departments[i % 4]),
              TSqlParam::Boolean("PD", i % 2 == 0)});
    db.Commit(true);
    db.Close();
}

// Returns the number of rows read over all the SELECTs; other statements are executed and add
// nothing.
std::size_t Replay(const std::string& database, const std::vector<TSqlStatement>& statements)
{
    TQUVQuery query;
    query.SetDatabaseName(database);
    std::size_t rows = 0;
    for (const TSqlStatement& statement : statements) {
        query.Close();
        query.SQL().SetText(statement.Text);
        BindParams(query, statement.Params);
        // Only a text that begins with exactly SELECT, in capitals and with no leading space, is
        // opened and read to its end.
        if (statement.Text.rfind("SELECT", 0) == 0) {
            query.Open();
            for (; !query.Eof(); query.Next())
                ++rows;
        } else {
            query.ExecSQL();
        }
    }
    query.Close();
    return rows;
}

// The steady clock does not jump when the system time is adjusted.
double Milliseconds(const std::function<void()>& work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// Takes a copy, so the caller's order survives the sort. With an even count it gives the upper of
// the two middle values: 4, 1, 3, 2 gives 3. There must be at least one value.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace benchdata
