/*
 * Builds the data folders and databases the tests run on, and checks what the program leaves in
 * them. Package and update contents are put together as lists of SQL statements with parameters,
 * which WriteDatabase runs in order on a fresh file; TDatabaseProbe reads results back as text
 * through its own named connection. TCoreFixture owns the folder and the values given to the data
 * module: seed the database and script the dialog answers first, then start. TOtherCopy forks a
 * second process on the same folder and talks to it over two pipes, one byte per request down and
 * text lines back.
 */
#include "AppTestSupport.h"

#include "AppSchema.h"
#include "Clock.h"
#include "FileFaults.h"
#include "Program.h"
#include "QUVQuery.h"
#include "QUVTable.h"
#include "RtfReader.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cctype>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

bool TScriptedCompanyPrompt::Execute(TCompanyData& data, TCompanyField focus)
{
    // Recorded before the answer is looked up, so even a question with no scripted answer shows in
    // Asked. The copy holds the data as the dialog would have shown it, before an answer replaces
    // it.
    Asked.push_back({data, focus});
    if (answers_.empty())
        ui::ScriptFailure(QStringLiteral("no answer left for the company data dialog"));
    // Taking the front needs a non-empty queue, so this relies on ScriptFailure not returning. An
    // empty optional is an answer too: it is used up, and the caller's data stays untouched.
    std::optional<TCompanyData> answer = std::move(answers_.front());
    answers_.pop_front();
    if (!answer)
        return false;
    data = *answer;
    return true;
}

void TScriptedWorkProgress::Begin(const QString& what, std::int64_t whole, TProgressUnit unit)
{
    Stages.push_back({what, whole, unit, {}});
}

bool TScriptedWorkProgress::Advance(std::int64_t done)
{
    if (Stages.empty())
        ui::ScriptFailure(QStringLiteral("a step before any stage began"));
    // The step is stored and counted before OnStep runs, so the callback sees it as the last entry
    // of Done and may still set CancelAt for this very step.
    Stages.back().Done.push_back(done);
    ++Steps;
    if (OnStep)
        OnStep(Stages.back());
    // With CancelAt 3, steps 1 and 2 return true and step 3 and later return false. Steps is not
    // reset by Begin, so the count runs on across stages.
    return !CancelAt || Steps < *CancelAt;
}

TDatabaseProbe::TDatabaseProbe(const std::string& file, const std::string& password)
{
    // Several may be open at once.
    static int probes = 0;
    // Queries and tables find their database by this name, so each probe in the process takes a
    // new one: Probe1, Probe2 and so on. A shared name could send a query to another probe's file.
    name_ = "Probe" + std::to_string(++probes);
    Database.SetDatabaseName(name_);
    Database.SetDatabaseFileName(file);
    Database.Password = password;
    Database.MultiUser = true;
    Database.SilentMode = true;
    Database.Open();
}

TDatabaseProbe::~TDatabaseProbe()
{
    Database.Close();
}

std::vector<std::string> TDatabaseProbe::Rows(const std::string& sql, const TSqlParams& params)
{
    TQUVQuery query;
    query.SetDatabaseName(name_);
    query.SQL().SetText(sql);
    BindParams(query, params);
    query.Open();
    std::vector<std::string> rows;
    for (; !query.Eof(); query.Next()) {
        std::string row;
        for (int i = 0; i < query.FieldCount(); ++i) {
            const db::TField& f = query.Fields()[i];
            // A null gives "NULL" and an empty text gives nothing between the bars, so the two
            // stay apart: 5, null and empty text read "5|NULL|". A text that is itself "NULL"
            // looks the same as a null.
            row += (i ? "|" : "") + (f.IsNull() ? std::string("NULL") : f.AsString());
        }
        rows.push_back(row);
    }
    return rows;
}

std::string TDatabaseProbe::Value(const std::string& sql, const TSqlParams& params)
{
    const std::vector<std::string> rows = Rows(sql, params);
    // This is the whole joined first row, which is a single field when the query selects one
    // column. A query without rows gives the marker "(no row)", so a missing row differs from an
    // empty text.
    return rows.empty() ? std::string("(no row)") : rows.front();
}

std::size_t TDatabaseProbe::Count(const std::string& table)
{
    // COUNT(*) yields one row with one field, so the text is a plain number. The table name goes
    // into the SQL unquoted and must be valid there as it stands.
    return std::stoul(Value("SELECT COUNT(*) FROM " + table));
}

void TDatabaseProbe::Exec(const std::string& sql, const TSqlParams& params)
{
    TQUVQuery query;
    query.SetDatabaseName(name_);
    query.SQL().SetText(sql);
    BindParams(query, params);
    query.ExecSQL();
}

std::set<std::string> TDatabaseProbe::Tables()
{
    std::vector<std::string> names;
    Database.GetTableNames(names);
    return {names.begin(), names.end()};
}

std::vector<std::string> TDatabaseProbe::Columns(const std::string& table)
{
    TQUVTable t;
    t.SetDatabaseName(name_);
    t.SetTableName(table);
    t.Open();
    std::vector<std::string> names;
    for (int i = 0; i < t.FieldCount(); ++i)
        names.push_back(t.Fields()[i].FieldName());
    return names;
}

void WriteDatabase(const std::string& file, const std::vector<std::pair<std::string, TSqlParams>>& statements,
                   const std::string& password)
{
    TQUVDatabase database;
    database.SetDatabaseName("Writer");
    database.SetDatabaseFileName(file);
    database.Password = password;
    database.SilentMode = true;
    database.CreateDatabase();
    database.Open();
    // Statements run in list order, so a table's CREATE has to come before the INSERTs that fill
    // it.
    for (const auto& [sql, params] : statements) {
        TQUVQuery query;
        query.SetDatabaseName("Writer");
        query.SQL().SetText(sql);
        BindParams(query, params);
        query.ExecSQL();
    }
    database.Close();
}

std::string RtfText(const std::string& text)
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " + text + "\\par}";
}

std::string DatabaseRows(const std::string& file, const std::string& password)
{
    TDatabaseProbe probe(file, password);
    std::string rows;
    // Tables() returns a sorted set, which keeps the table order the same between two dumps. Rows
    // have no ORDER BY and come in the order the engine delivers them, so comparing dumps also
    // compares that order.
    for (const std::string& table : probe.Tables()) {
        rows += table + ":\n";
        for (const std::string& row : probe.Rows("SELECT * FROM " + table))
            rows += row + "\n";
    }
    return rows;
}

std::string NoiseText(std::uint32_t& seed, std::size_t length)
{
    std::string text(length, ' ');
    for (char& c : text) {
        // A linear congruential step; unsigned arithmetic wraps at 32 bits, so a given seed yields
        // the same text on each run. The letter comes from the upper half because the low bits of
        // such a generator repeat quickly. Seed 1 becomes 1103527590, shifted right by 16 gives
        // 16838, modulo 26 gives 16, the letter 'q'.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

bool MakeUnreadableFile(const std::string& path)
{
    static const char* const writeOnly = "/proc/sys/vm/drop_caches";
    // The kernel file is tried before the path is touched, so both false results leave an existing
    // file at the path alone. An open that succeeds, or fails for a reason other than EACCES,
    // means the link would not give the wanted refusal.
    const int fd = ::open(writeOnly, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    if (errno != EACCES)
        return false;
    // Creating a symlink fails where a name already exists, so the old file goes first; removing a
    // missing one is no error. Other file system errors are thrown rather than returned as false.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(writeOnly, path);
    return true;
}

bool SameDatabaseBytes(const std::string& a, const std::string& b)
{
    constexpr std::size_t CounterAt = 376, CounterSize = 4;
    if (a.size() != b.size())
        return false;
    // An image shorter than 380 bytes does not hold the whole counter, so it is compared in full.
    // This also keeps the offset 380 below within the string, as compare throws on a start beyond
    // the end.
    if (a.size() < CounterAt + CounterSize)
        return a == b;
    // Bytes 0 to 375 and 380 to the end must match; 376 to 379 may differ. An image of exactly 380
    // bytes compares an empty tail, which is equal.
    return a.compare(0, CounterAt, b, 0, CounterAt) == 0 &&
           a.compare(CounterAt + CounterSize, std::string::npos, b, CounterAt + CounterSize, std::string::npos) == 0;
}

std::string WriteConverterScript(const std::string& path, const std::string& body)
{
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before it is made executable. In the loop, prev holds the argument before
    // the current one and IN is overwritten on each pass: "--outdir /out a.doc" ends with OUT=/out
    // and IN=a.doc.
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\n"
                                            "OUT=; IN=; prev=\n"
                                            "for a in \"$@\"; do [ \"$prev\" = --outdir ] && OUT=\"$a\"; prev=\"$a\"; "
                                            "IN=\"$a\"; done\n"
                                         << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::string WordLikeBytes(const std::string& rest)
{
    return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + rest;
}

namespace {

bool IsRunning(const std::string& pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    // An empty id would make the path "/proc//stat", which is the system-wide statistics file and
    // can be read, so it is refused here. A process that is gone has no stat file, and the read
    // fails.
    if (pid.empty() || !std::getline(stat, line))
        return false;
    // The line reads "id (name) state ...", and the name may itself contain spaces and brackets,
    // so the last ')' is the one that ends it. The state letter is two characters on: in "42 (a)
    // b) S 1" that is S. Z marks a zombie.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace

bool ProcessesEnd(const std::vector<std::string>& pids)
{
    const QDeadlineTimer deadline(10000);
    for (;;) {
        // Checked before the deadline, so the processes are looked at once more after the last
        // sleep, and an empty list succeeds at once.
        if (std::none_of(pids.begin(), pids.end(), IsRunning))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

std::string FileBytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFileBytes(const std::string& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Caught(const std::function<void()>& work)
{
    try {
        work();
        // The word "done" stands for no exception, so work that throws an exception with that same
        // message cannot be told apart. Exceptions not derived from std::exception pass through to
        // the caller.
        return "done";
    } catch (const std::exception& e) {
        return e.what();
    }
}

void ShareWithGroup(const std::string& root, unsigned group)
{
    namespace fs = std::filesystem;
    const auto share = [group](const fs::path& path) {
        // The owner value -1 leaves the owner as it is. The group is changed before the mode, so
        // the group write bit and a folder's setgid bit (the leading 2 in 02775) take effect for
        // the new group. The second call is skipped when the first fails, so errno belongs to the
        // one that failed.
        if (::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0 ||
            ::chmod(path.c_str(), fs::is_directory(path) ? 02775 : 0664) != 0)
            throw std::runtime_error("cannot share " + path.string() + ": " + std::strerror(errno));
    };
    share(root);
    for (const auto& entry : fs::recursive_directory_iterator(root))
        share(entry.path());
}

bool KillCommitInside(const std::string& file, const std::string& sql, const std::string& password,
                      const TSqlParams& params)
{
    // Text still buffered at the fork would be copied into the child and could be printed twice,
    // so it is written out first.
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        TDatabaseProbe probe(file, password);
        TKillAfterJournal kill(file);
        const TFileIOScope scope(kill);
        probe.Database.StartTransaction();
        probe.Exec(sql, params);
        probe.Database.Commit(true);
        // Reached when the commit was not killed. The child then ends normally, WIFSIGNALED is
        // false and the parent returns false. _Exit also keeps the child from running on into the
        // test code it was forked from.
        std::_Exit(0);
    }
    // Zero reads as a normal exit, so a failed fork, where both the child id and waitpid's result
    // can be -1, still gives false.
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::pair<std::string, TSqlParams>> DocumentUpdate(const std::string& tag, const std::vector<int>& leaveOut,
                                                               const std::vector<int>& emptyTexts)
{
    std::vector<std::pair<std::string, TSqlParams>> statements{
        {"CREATE TABLE UserDocs (UserDocsID AUTOINC, UserDocsABN CHAR(14), UserDocsNumber INTEGER, UserDocsName "
         "CHAR(255), UserDocsText FORMATTEDMEMO)",
         {}},
        {"CREATE TABLE InfoDocs (InfoDocsID INTEGER, InfoDocsNumber INTEGER, InfoDocsType CHAR(1), InfoDocsName "
         "VARCHAR(255), InfoDocsText FORMATTEDMEMO)",
         {}}};
    // One list serves both tables: a positive number names a template and a negative one a page.
    // {332, -14} drops template 332 and page 14, while 14 would drop nothing.
    const auto left = [&](int n) { return std::find(leaveOut.begin(), leaveOut.end(), n) != leaveOut.end(); };
    for (int n : {500, 332, 116, 122, 121, 224, 251, 321, 324})
        if (!left(n))
            statements.push_back({"INSERT INTO UserDocs (UserDocsNumber, UserDocsText) VALUES (:N, :Text)",
                                  {TSqlParam::Integer("N", n),
                                   TSqlParam::Memo("Text", std::count(emptyTexts.begin(), emptyTexts.end(), n)
                                                               ? std::string()
                                                               : RtfText(tag + " " + std::to_string(n)))}});
    for (int id : {1, 4, 11, 12, 13, 14, 16, 17})
        if (!left(-id))
            statements.push_back({"INSERT INTO InfoDocs (InfoDocsID, InfoDocsText) VALUES (:ID, :Text)",
                                  {TSqlParam::Integer("ID", id),
                                   TSqlParam::Memo("Text", RtfText(tag + " page " + std::to_string(id)))}});
    return statements;
}

std::string WritePackage(const QString& folder, const std::string& file, const TPackageContents& package)
{
    const std::string path = (folder + "/" + QString::fromStdString(file)).toStdString();
    // A package left from an earlier call is removed, so its tables cannot meet the CREATE
    // statements below. A missing file makes this return false, which is ignored.
    QFile::remove(QString::fromStdString(path));
    std::vector<std::pair<std::string, TSqlParams>> statements{
        {"CREATE TABLE Industry (IndustryName VARCHAR(30), IndustryVersion VARCHAR(20), IndustryLogo GRAPHIC, "
         "IndustryType VARCHAR(1))",
         {}},
        {"INSERT INTO Industry VALUES (:Name, :Version, NULL, :Type)",
         {TSqlParam::Text("Name", package.Name), TSqlParam::Text("Version", package.Version),
          TSqlParam::Text("Type", package.Type)}},
        {"CREATE TABLE Libraries (LibSubCategoryID INTEGER, LibSubCategoriID2 INTEGER, LibDocNumber INTEGER, "
         "LibDocLibName VARCHAR(255), LibDocName VARCHAR(255), LibDocText FORMATTEDMEMO)",
         {}},
    };
    for (int i = 0; i < package.Documents; ++i)
        statements.push_back({"INSERT INTO Libraries VALUES (1, 0, 5, 'Kitchen', :Name, :Text)",
                              {TSqlParam::Text("Name", "Kitchen sheet " + std::to_string(i) + " v" + package.Version),
                               TSqlParam::Memo("Text", RtfText("sheet"))}});
    // The further tables belong to type "0"; another type leaves the file with Industry and
    // Libraries.
    if (package.Type == "0") {
        statements.push_back({"CREATE TABLE Links (LinkDescription VARCHAR(50), LinkURL VARCHAR(150))", {}});
        statements.push_back({"INSERT INTO Links VALUES ('Award', :URL)", {TSqlParam::Text("URL", package.LinkURL)}});
        statements.push_back(
            {"CREATE TABLE MasterDocs (MasterDocsSubCategoryID INTEGER, MasterDocsSubCategoryID2 INTEGER, "
             "MasterDocsNumber INTEGER, MasterDocsType CHAR(1), MasterDocsName CHAR(255), MasterDocsText "
             "FORMATTEDMEMO, MasterDocsSavePDF LOGICAL)",
             {}});
        for (int i = 0; i < package.Documents; ++i)
            statements.push_back({"INSERT INTO MasterDocs VALUES (1, 0, :Number, 'M', :Name, :Text, :PDF)",
                                  {TSqlParam::Integer("Number", 111 + i), TSqlParam::Boolean("PDF", true),
                                   TSqlParam::Text("Name", "Hospitality form " + std::to_string(i)),
                                   TSqlParam::Memo("Text", RtfText("form"))}});
        statements.push_back({"CREATE TABLE InfoDocs (InfoDocsNumber INTEGER, InfoDocsType CHAR(1), InfoDocsName "
                              "CHAR(255), InfoDocsText FORMATTEDMEMO)",
                              {}});
        statements.push_back({"INSERT INTO InfoDocs VALUES (1, 'O', 'Recruiting Staff', :Text)",
                              {TSqlParam::Memo("Text", RtfText("overview"))}});
    }
    WriteDatabase(path, statements);
    return path;
}

bool IsDefinition(const TSqlStatement& statement)
{
    // Six characters are enough to tell the kinds apart: "DROP T" matches DROP TABLE but not DROP
    // INDEX, and the space in "ALTER " is part of the match. CREATE counts whatever it creates.
    // Leading blanks in a statement would hide it, while a shorter or empty text just fails to
    // match.
    std::string head = statement.Text.substr(0, 6);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::toupper(c); });
    return head == "CREATE" || head == "ALTER " || head == "DROP T";
}

std::vector<std::string> Definitions(const std::vector<TSqlStatement>& statements)
{
    std::vector<std::string> found;
    for (const TSqlStatement& s : statements)
        if (IsDefinition(s))
            found.push_back(s.Text);
    return found;
}

std::vector<std::string> MessageTexts(const ui::TFakeMessageService& messages)
{
    std::vector<std::string> texts;
    for (const ui::TMessage& m : messages.Shown)
        texts.push_back(m.Text.toStdString());
    return texts;
}

// Folder is computed from Dir, which works because Dir is declared before it in the class; members
// are initialised in declaration order.
TCoreFixture::TCoreFixture() : Folder(QString::fromStdString(Dir.Path("data")))
{
    QDir().mkpath(Folder);
    Context.ProgramFolder = Folder + QLatin1Char('/');
    Context.PersonalFolder = QString::fromStdString(Dir.Path("documents"));
    QDir().mkpath(Context.PersonalFolder);
}

TCoreFixture::~TCoreFixture()
{
    // The data module holds a pointer to Output and a callback that writes to Statements, so it
    // has to go while both still exist.
    Stop();
}

void TCoreFixture::Seed(const seed::SeedOptions& options)
{
    seed::BuildSeedDatabase(Folder.toStdString(), options);
}

TDMGeneral& TCoreFixture::MakeDataModule()
{
    // The new module is built before the assignment frees an old one, so call Stop first where two
    // must not exist at once.
    DM = std::make_unique<TDMGeneral>(Context, Settings, Services, CompanyPrompt);
    // Set before DataModuleCreate runs, so the statements of the start-up are recorded too.
    // Statements is not cleared here, and a restart adds to what earlier modules sent.
    DM->OnStatement = [this](const TSqlStatement& statement) { Statements.push_back(statement); };
    DM->SetDocumentOutput(&Output);
    DM->DocumentProblem = ui::DocumentProblem;
    return *DM;
}

TDMGeneral& TCoreFixture::Start()
{
    MakeDataModule().DataModuleCreate();
    return *DM;
}

void TCoreFixture::StartAsTheMainWindowLeavesIt()
{
    Seed();
    // The answer must be queued before Start, because the company data dialog comes up during the
    // first start and an empty queue is a script failure.
    CompanyPrompt.Answer(TCompanyData{});
    Start();
    DM->OpenDocumentTables();
    RunSchemaUpgrades(*DM);
}

void TCoreFixture::StartWithBusinesses(const std::vector<std::tuple<std::string, std::string, int>>& businesses)
{
    seed::SeedOptions options = seed::SeedOptions::Shipped();
    options.Install = false;
    Seed(options);
    {
        // The inner block closes the probe before Start, so the data module opens a file with no
        // other connection on it.
        TDatabaseProbe probe(DatabaseFile());
        for (const auto& [abn, name, selected] : businesses)
            probe.Exec("INSERT INTO Companies (CompaniesABN, CompaniesName, CompaniesSelected) VALUES (:ABN, :Name, "
                       ":Selected)",
                       {TSqlParam::Text("ABN", abn), TSqlParam::Text("Name", name),
                        TSqlParam::Integer("Selected", selected)});
    }
    Context.PersonalFolder = Folder + "/personal";
    Start();
    DM->OpenDocumentTables();
}

void TCoreFixture::Stop()
{
    DM.reset();
}

std::string TCoreFixture::DatabaseFile() const
{
    return DataFile(DatabaseFileName);
}

std::string TCoreFixture::DataFile(const std::string& name) const
{
    return (std::filesystem::path(Folder.toStdString()) / name).string();
}


// ---- another copy of the program ------------------------------------------------------

namespace {

// The engine's sleeper in the other copy: the first sleep of a work tells
// the test that the work waits, then every sleep is real.
class TTellingClock final : public rtl::TClock {
public:
    explicit TTellingClock(int answers) : answers_(answers) {}
    void Sleep(std::int32_t milliseconds) override
    {
        // A work that sleeps many times tells "waits" once, at its first sleep, and NewWork arms
        // this again for the next one. The line is sent before sleeping, so the test learns of the
        // wait while it lasts.
        if (!told_) {
            told_ = true;
            Tell("waits");
        }
        rtl::SystemClock().Sleep(milliseconds);
    }
    std::int64_t TickCount() override { return rtl::SystemClock().TickCount(); }
    void Tell(const std::string& line)
    {
        // The newline ends an answer for Next, so a work's result or an error message that
        // contains one would arrive as several answers.
        const std::string text = line + "\n";
        (void)!::write(answers_, text.data(), text.size());
    }
    void NewWork() { told_ = false; }

private:
    int answers_;
    bool told_ = false;
};

// The request byte that ends the child. It takes the value 255 out of use as a work index, which
// leaves 0 to 254.
constexpr unsigned char EndCopy = 0xFF;

} // namespace

TOtherCopy::TOtherCopy(TCoreFixture& fixture, std::vector<TWork> works, const std::function<void()>& become)
{
    // Remembered because the fixture must be stopped for the fork, so that the child does not
    // inherit an open data module. It is started again below if it was running before.
    const bool wasStarted = fixture.DM != nullptr;
    fixture.Stop();
    int down[2], up[2];
    // Close-on-exec keeps the pipe ends out of programs that either process launches; an end held
    // open there would hide the end of input from the reader. When no pipe can be made, pid_ stays
    // -1 and the destructor has nothing to end.
    if (::pipe2(down, O_CLOEXEC) != 0 || ::pipe2(up, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return;
    }
    std::cout.flush();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        TTellingClock clock(up[1]);
        int code = 0;
        try {
            if (become)
                become();
            fixture.Start();
            fixture.DM->OpenDocumentTables();
            // Installed after the start-up, so a sleep during it sends no "waits" and the first
            // line the parent reads is "ready" or a failure.
            rtl::SetClock(&clock);
            clock.Tell("ready");
            unsigned char index = 0;
            // The loop also ends when the parent's end closes, since the child has closed its own
            // copy of the write end and read then returns 0.
            while (::read(down[0], &index, 1) == 1 && index != EndCopy) {
                clock.NewWork();
                try {
                    // An index out of range makes at() throw, which is answered as "failed" like
                    // an error of the work itself. The child goes on to the next request, and its
                    // exit code stays 0.
                    clock.Tell("done " + works.at(index)(*fixture.DM));
                } catch (const std::exception& e) {
                    clock.Tell(std::string("failed ") + e.what());
                }
            }
            rtl::SetClock(nullptr);
            fixture.Stop();
        } catch (const std::exception& e) {
            clock.Tell(std::string("failed ") + e.what());
            code = 3;
        }
        // Leaves without unwinding, so the child neither continues the test nor runs the
        // destructors of the fixture it copied, which belong to the parent.
        std::_Exit(code);
    }
    ::close(down[0]);
    ::close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
    // Waiting here makes the child open the database first, before the fixture's own module is
    // started again.
    EXPECT_EQ(Next(), "ready") << "the other copy did not start";
    if (wasStarted) {
        fixture.Start();
        fixture.DM->OpenDocumentTables();
    }
}

TOtherCopy::~TOtherCopy()
{
    if (pid_ <= 0)
        return;
    // The child reads requests between works, so a work still running is finished before this byte
    // is seen.
    const unsigned char end = EndCopy;
    (void)!::write(toChild_, &end, 1);
    ::close(toChild_);
    int status = 0;
    // Bounded: a child that does not end within two minutes is killed.
    for (int i = 0; i < 1200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
        ::usleep(100000);
    // If the loop already collected the child, this call returns -1 rather than 0, and status
    // keeps the value from the loop. A result of 0 means the child still runs after 1200 waits of
    // 100 ms.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        ADD_FAILURE() << "the other copy did not end";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other copy failed: " << status;
    }
    ::close(fromChild_);
}

void TOtherCopy::Begin(std::size_t work)
{
    const auto index = static_cast<unsigned char>(work);
    ASSERT_EQ(::write(toChild_, &index, 1), 1);
}

std::string TOtherCopy::Next()
{
    for (;;) {
        // One read can bring several lines, so the rest stays buffered for the next call:
        // "waits\ndone 3\n" gives "waits" now and "done 3" next time without touching the pipe.
        if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd p{fromChild_, POLLIN, 0};
        // The two minutes apply to each wait for data and start anew after a partial line. A
        // timeout, an error and a closed pipe all return the empty string.
        if (::poll(&p, 1, 120000) <= 0)
            return {};
        char chunk[512];
        const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
        if (n <= 0)
            return {};
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}
