// A second engine process for the tests of long work on a database file
// (restructure, table copy, compaction, repair) that is killed part way. It
// reads one command per line on standard input and answers each with one
// line on standard output: "ok" or "error <message>". While long work runs
// it reports "progress <percent>" lines before its answer. End of input ends
// it, like "exit".
//
//   diebefore <k>                      -> ok; from now on the process kills itself (SIGKILL) just
//                                         before the kth write, size change or flush of a database
//                                         file (counted from 1, as the tests' file seams count them);
//                                         QUV_DISK_FAULTS_SABOTAGE=off leaves the seam out, =never
//                                         (or =ignored) puts it in but never kills (the kill loops
//                                         must then fail)
//   multiuser <0|1>                    -> ok; later work opens its files in multi-user mode or not
//   transaction <0|1>                  -> ok; a later "sql" runs its statement in a transaction of
//                                         its own (one commit) or not
//   pauseat <percent>                  -> ok; the next long work prints "paused" at its first
//                                         progress of at least <percent> and waits for a line
//                                         ("go") before it goes on
//   pauseafter                         -> ok; the next compaction or repair prints "paused" once
//                                         it has copied every table and closed the file, before
//                                         its new file takes the file's place, and waits for a
//                                         line ("go") before it goes on
//   sql <file> <statement...>          -> ok  (runs the statement on the file)
//   copy <file> <table> <new name> [<destination file>]  -> ok  (the table copied, into its own
//                                         file without a destination)
//   compact <file>                     -> ok
//   repair <file>                      -> ok <text>  (the repair's text, lines joined with " | ")
//   exit                               -> ok, then the process ends
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "HelperLoop.h"
#include "QUVDatabase.h"
#include "QUVDatabaseFile.h"
#include "QUVDatabaseRebuild.h"
#include "QUVEngineDialogs.h"
#include "QUVMain.h"
#include "QUVQuery.h"
#include "QUVTable.h"

namespace {

// Ends the process just before the chosen access to a database file
// (never, for a k of 0).
class TDyingFileIO final : public TQUVFileIO {
public:
    explicit TDyingFileIO(std::int64_t k) : k_(k) {}
    std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) override {
        return QUVSystemFileIO().Read(file, access, buffer);
    }
    void Write(const os::TFile& file, const TQUVFileAccess& access) override {
        Count();
        QUVSystemFileIO().Write(file, access);
    }
    void SetSize(const os::TFile& file, const TQUVFileAccess& access) override {
        Count();
        QUVSystemFileIO().SetSize(file, access);
    }
    void Flush(const os::TFile& file, const TQUVFileAccess& access) override {
        Count();
        QUVSystemFileIO().Flush(file, access);
    }

private:
    void Count() {
        if (++seen_ >= k_ && k_ > 0) ::kill(::getpid(), SIGKILL);
    }
    std::int64_t k_;
    std::int64_t seen_ = 0;
};

// Progress of long work: printed, and paused once where the test asked.
class TProgress {
public:
    void PauseAt(std::int32_t percent) { pauseAt_ = percent; }
    void PauseAfterCopy() { pauseAfterCopy_ = true; }
    void Report(std::int32_t percent) {
        std::cout << "progress " << percent << std::endl;
        if (pauseAt_ < 0 || percent < pauseAt_) return;
        pauseAt_ = -1;
        Pause();
    }
    // The rebuild's copy is over.
    void Copied() {
        if (!pauseAfterCopy_) return;
        pauseAfterCopy_ = false;
        Pause();
    }

private:
    static void Pause() {
        std::cout << "paused" << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }

    std::int32_t pauseAt_ = -1;
    bool pauseAfterCopy_ = false;
};

class TReportingWait final : public TQUVWaitDialog {
public:
    explicit TReportingWait(TProgress& progress) : progress_(progress) {}
    void StartWait(const std::string&) override {}
    void SetProgress(std::int32_t percent) override { progress_.Report(percent); }
    bool Aborted() const override { return false; }
    void StopWait() override {}

private:
    TProgress& progress_;
};

// No password, No to every question; the wait dialog reports progress.
class TDialogs final : public TQUVHeadlessEngineDialogs {
public:
    explicit TDialogs(TProgress& progress) : progress_(progress) {}
    std::unique_ptr<TQUVWaitDialog> CreateWaitDialog() override { return std::make_unique<TReportingWait>(progress_); }

private:
    TProgress& progress_;
};

std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

class THelper {
public:
    THelper() { context_.SetDialogs(std::make_unique<TDialogs>(progress_)); }

    // Runs one command; false once the helper should end.
    bool Run(const std::string& line, std::string& answer) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        try {
            answer = Do(command, in);
        } catch (const std::exception& e) {
            answer = "error " + std::string(e.what());
        }
        return command != "exit";
    }

private:
    std::string Do(const std::string& command, std::istringstream& in) {
        if (command == "exit") return "ok";
        if (command == "diebefore") {
            std::int64_t k = 0;
            in >> k;
            const char* sabotage = std::getenv("QUV_DISK_FAULTS_SABOTAGE");
            const std::string check = sabotage ? sabotage : "";
            if (check == "off") return "ok";
            dying_ = std::make_unique<TDyingFileIO>(check == "never" || check == "ignored" ? 0 : k);
            QUVSetFileIO(dying_.get());
            return "ok";
        }
        if (command == "multiuser") {
            in >> multiUser_;
            return "ok";
        }
        if (command == "pauseafter") {
            progress_.PauseAfterCopy();
            return "ok";
        }
        if (command == "transaction") {
            in >> transaction_;
            return "ok";
        }
        if (command == "pauseat") {
            std::int32_t percent = 0;
            in >> percent;
            progress_.PauseAt(percent);
            return "ok";
        }
        std::string file;
        in >> file;
        TQUVDatabase database(nullptr);
        database.SetDatabaseName("Work");
        database.SetDatabaseFileName(file);
        database.SilentMode = true;
        database.MultiUser = multiUser_;
        const auto report = [this](TQUVDatabase&, std::int32_t percent, bool&) { progress_.Report(percent); };
        const auto copied = [this](TQUVDatabase&) { progress_.Copied(); };
        if (command == "compact") {
            database.OnCompactProgress = report;
            database.AfterCompact = copied;
            database.CompactDatabase();
            return "ok";
        }
        if (command == "repair") {
            database.OnRepairProgress = report;
            database.AfterRepair = copied;
            std::string text = TQUVDatabaseRebuild().Repair(database).ErrorText;
            for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
            return "ok " + text;
        }
        database.Open();
        if (command == "sql") {
            // Not silent: the restructure behind ALTER TABLE reports through its wait dialog.
            database.SilentMode = false;
            TQUVQuery query;
            query.SetDatabaseName("Work");
            query.SQL().SetText(Rest(in));
            if (transaction_) database.StartTransaction();
            query.ExecSQL();
            if (transaction_) database.Commit(false);
            return "ok";
        }
        if (command == "copy") {
            std::string table, newName, destination;
            in >> table >> newName >> destination;
            TQUVTable source(nullptr);
            source.SetDatabaseName("Work");
            source.SetTableName(table);
            source.BeforeCopy = [](db::TDataSet&) {};
            source.AfterCopy = [](db::TDataSet&) {};
            source.OnCopyProgress = [this](db::TComponent&, std::int32_t percent, bool&) { progress_.Report(percent); };
            source.CopyTable(newName, destination, "");
            return "ok";
        }
        return "error unknown command " + command;
    }

    TQUVEngineContext context_;
    TProgress progress_;
    std::unique_ptr<TDyingFileIO> dying_;
    bool multiUser_ = false;
    bool transaction_ = false;
};

} // namespace

int main() {
    THelper helper;
    return RunHelperLoop(helper);
}
