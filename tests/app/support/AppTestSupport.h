// What the program's tests share: a data folder with a seed database, a
// database read through a component of its own, update files written as
// they are delivered, and scripted stand-ins for the company data dialog
// and the windows' document output.
#pragma once

#include "AppContext.h"
#include "ChildProcess.h"
#include "CompanyData.h"
#include "DM1.h"
#include "DocumentOutput.h"
#include "ProgramSettings.h"
#include "QUVDatabase.h"
#include "QUVMain.h"
#include "SeedDatabase.h"
#include "SqlParams.h"
#include "TempDir.h"
#include "UiCoreFakes.h"
#include "WorkProgress.h"

#include <gtest/gtest.h>

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The company data dialog, answered by script: each Execute takes the next
// answer (data confirms it, none cancels); none left is a script failure.
class TScriptedCompanyPrompt final : public TCompanyDataPrompt {
public:
    void Answer(std::optional<TCompanyData> data) { answers_.push_back(std::move(data)); }
    bool Execute(TCompanyData& data, TCompanyField focus) override;

    struct TAsked {
        TCompanyData Shown;
        TCompanyField Focus;
    };
    std::vector<TAsked> Asked;
    std::size_t Remaining() const { return answers_.size(); }

private:
    std::deque<std::optional<TCompanyData>> answers_;
};

// The windows' preview and printing, recorded.
class TRecordingOutput final : public TDocumentOutput {
public:
    void PreviewDocument(const std::string& text, bool allowPdf) override { Previews.push_back({text, allowPdf}); }
    void PrintDocument(const std::string& text, const std::string& name) override { Prints.push_back({text, name}); }
    void SetPrinterOrientation(bool landscape) override { Orientations.push_back(landscape); }

    std::vector<std::pair<std::string, bool>> Previews;
    std::vector<std::pair<std::string, std::string>> Prints;
    std::vector<bool> Orientations;
};

// A progress display answered by script: every stage and every step is
// recorded; from the step numbered CancelAt (1: the first, counted over all
// stages) on, the user has cancelled. `OnStep` hears each step as it comes.
class TScriptedWorkProgress final : public TWorkProgress {
public:
    struct TStage {
        QString What;
        std::int64_t Whole = 0;
        TProgressUnit Unit = TProgressUnit::Rows;
        std::vector<std::int64_t> Done;
    };
    void Begin(const QString& what, std::int64_t whole, TProgressUnit unit) override;
    bool Advance(std::int64_t done) override;
    void End() override { ++Ended; }

    std::vector<TStage> Stages;
    int Steps = 0;
    int Ended = 0;
    std::optional<int> CancelAt;
    std::function<void(const TStage& stage)> OnStep;
};

// A database file read (and written) through a component of its own.
class TDatabaseProbe {
public:
    explicit TDatabaseProbe(const std::string& file, const std::string& password = DefaultDatabasePassword);
    ~TDatabaseProbe();

    // Every row, its fields joined by "|" (NULL for a null).
    std::vector<std::string> Rows(const std::string& sql, const TSqlParams& params = {});
    // The first row's first field.
    std::string Value(const std::string& sql, const TSqlParams& params = {});
    std::size_t Count(const std::string& table);
    void Exec(const std::string& sql, const TSqlParams& params = {});
    std::set<std::string> Tables();
    // The table's column names, in order.
    std::vector<std::string> Columns(const std::string& table);

    TQUVDatabase Database;

private:
    std::string name_;
};

// Every row of every table of the database file, read through a connection
// of its own (the tables in name order, each row's fields joined by "|").
std::string DatabaseRows(const std::string& file, const std::string& password = DefaultDatabasePassword);

// Whether two images of a database file are the same but for the object id
// counter the engine moves at every open (four bytes at 376).
bool SameDatabaseBytes(const std::string& a, const std::string& b);

// What `work` raised (its message), or "done".
std::string Caught(const std::function<void()>& work);

// A file's bytes (empty when it cannot be read), and a file written with them.
std::string FileBytes(const std::string& file);
void WriteFileBytes(const std::string& file, const std::string& bytes);

// A folder shared by a group: `root` and every folder and file under it
// given to `group` for it to write (folders 2775, giving the group to what
// is made in them; files 0664). Raises when one cannot be given.
void ShareWithGroup(const std::string& root, unsigned group);

// Runs `sql` with `params` on the database `file` in a child process whose
// commit of it is killed inside (TKillAfterJournal): the file marked, the
// journal beside it. False when the child did not end so.
bool KillCommitInside(const std::string& file, const std::string& sql,
                      const std::string& password = DefaultDatabasePassword, const TSqlParams& params = {});

// Makes `path` a file that no user may read, root included (chmod does not
// stop root): a link to a write-only file of the kernel's
// (/proc/sys/vm/drop_caches, mode 0200, whose read is refused with EACCES
// to every user). False, with nothing made, where the system has no such
// file; the caller skips then.
bool MakeUnreadableFile(const std::string& path);

// Writes a new database file with the password and runs the statements on it.
void WriteDatabase(const std::string& file, const std::vector<std::pair<std::string, TSqlParams>>& statements,
                   const std::string& password = DefaultDatabasePassword);

// `length` letters drawn from `seed` (which moves on): text that does not
// compress, so that rows holding it take room in a file.
std::string NoiseText(std::uint32_t& seed, std::size_t length);

// An RTF document whose body is the text.
std::string RtfText(const std::string& text);

// A stand-in for LibreOffice's converter: an executable shell script that
// finds the folder given after "--outdir" as $OUT and the file to convert
// (the last argument) as $IN, then runs `body`.
std::string WriteConverterScript(const std::string& path, const std::string& body);
// The signature a Word 97-2003 file starts with, followed by `rest`.
std::string WordLikeBytes(const std::string& rest);
// Waits up to ten seconds for the processes (by id, as text; an empty one
// never ran) to end, a zombie left to its parent counting as ended; whether
// they did.
bool ProcessesEnd(const std::vector<std::string>& pids);

// The statements that write the document update "bfinstall.quv": every row
// the update reads (templates 500, 332, 116, 122, 121, 224, 251, 321 and 324,
// pages 1, 4, 11 to 14, 16 and 17), each text naming its row ("<tag> 332",
// "<tag> page 14"), less the rows left out (a page as its negative id), and
// with empty texts for the templates of `emptyTexts`.
std::vector<std::pair<std::string, TSqlParams>> DocumentUpdate(const std::string& tag,
                                                               const std::vector<int>& leaveOut = {},
                                                               const std::vector<int>& emptyTexts = {});

// A package file (".ndp") as the program installs it: an industry package
// ("0") with templates, links and an overview page, or a library package
// ("1") with library documents only. Replaces a file of that name.
struct TPackageContents {
    std::string Name = "Hospitality";
    std::string Version = "1.0";
    std::string Type = "0";
    int Documents = 2;
    std::string LinkURL = "https://example.org/award";
};
std::string WritePackage(const QString& folder, const std::string& file, const TPackageContents& package);

// Whether a statement changes a table's definition.
bool IsDefinition(const TSqlStatement& statement);
// The texts of the statements that change a definition, in order.
std::vector<std::string> Definitions(const std::vector<TSqlStatement>& statements);
// The texts of the messages shown, in order.
std::vector<std::string> MessageTexts(const ui::TFakeMessageService& messages);

class TCoreFixture;

// Another copy of the program on a fixture's data folder: a child process,
// forked while the fixture's data module is stopped, that starts a data
// module of its own there (the fixture's is started again once the child's
// is) and keeps it open until this goes. Work handed to it runs in the
// child; it answers "waits" when that work first waits for a lock (through
// the engine's sleeper), then "done <what the work returned>", or "failed
// <the error>". Every answer is awaited a bounded time.
class TOtherCopy {
public:
    using TWork = std::function<std::string(TDMGeneral& dm)>;
    // `become`, when given, runs first in the child (to become another user,
    // say); what it throws ends the child as a failed start.
    TOtherCopy(TCoreFixture& fixture, std::vector<TWork> works, const std::function<void()>& become = {});
    // Ends the child's data module and the child.
    ~TOtherCopy();
    TOtherCopy(const TOtherCopy&) = delete;
    TOtherCopy& operator=(const TOtherCopy&) = delete;

    // Starts the work of that index in the child.
    void Begin(std::size_t work);
    // The child's next answer (empty after two minutes without one).
    std::string Next();
    // Begin and the first answer.
    std::string Run(std::size_t work)
    {
        Begin(work);
        return Next();
    }

private:
    int pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffered_;
};

// A data folder with a seed database, the program-wide values, the settings,
// fake services, the scripted company data dialog, the recorded document
// output and the statements sent; the data module on request.
class TCoreFixture : public ::testing::Test {
protected:
    TCoreFixture();
    ~TCoreFixture() override;

    // Writes the folder's database.
    void Seed(const seed::SeedOptions& options = seed::SeedOptions::Shipped());
    // A data module on the folder, with its statements recorded.
    TDMGeneral& MakeDataModule();
    // Makes it and runs its start-up.
    TDMGeneral& Start();
    // Seeds the shipped database, runs the first start (the company data
    // dialog answered) and leaves the database as the main window's start
    // does: the document tables open, the schema upgrades run.
    void StartAsTheMainWindowLeavesIt();
    // Seeds the shipped database without its first-run marker, adds the
    // businesses (ABN, name, selected), and starts on it with the document
    // tables open, the personal folder in the data folder.
    void StartWithBusinesses(const std::vector<std::tuple<std::string, std::string, int>>& businesses);
    // Frees the data module (closing the database).
    void Stop();
    std::string DatabaseFile() const;
    // A file's full name in the data folder.
    std::string DataFile(const std::string& name) const;
    std::vector<std::string> Definitions() const { return ::Definitions(Statements); }
    std::vector<std::string> MessageTexts() const { return ::MessageTexts(Services.FakeMessages); }
    friend class TOtherCopy;

    TQUVEngineContext Engine;
    TTempDir Dir;
    QString Folder;
    TAppContext Context;
    TProgramSettings Settings;
    ui::TFakeCoreServices Services;
    TScriptedCompanyPrompt CompanyPrompt;
    TRecordingOutput Output;
    std::vector<TSqlStatement> Statements;
    std::unique_ptr<TDMGeneral> DM;
};
