// Compaction and repair: the rebuild of a closed database file into a new
// file beside it, and the safe replacement of the file by the new one.
#include "QUVDatabaseRebuild.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OSFile.h"
#include "QUVCommitJournal.h"
#include "QUVDatabaseCopy.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskPageManager.h"
#include "QUVEngineDialogs.h"
#include "QUVExcept.h"
#include "QUVFileHold.h"
#include "QUVLocalEngine.h"
#include "QUVPendingWork.h"
#include "QUVSQLErrors.h"
#include "QUVStorageErrors.h"
#include "QUVTable.h"
#include "QUVTypes.h"
#include "OSByteLocks.h"

namespace {

enum class TRebuildMode { Compact, Repair };

void AppendLine(std::string& text, const std::string& line) {
    if (line.empty()) return;
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += line;
}

std::string SystemMessage(int error) { return std::strerror(error); }

// 16 hexadecimal digits from the kernel's random source.
std::string RandomToken() {
    unsigned char bytes[8];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t r = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            QUVRaiseSQLError(QUVErrRebuildTarget, {"", SystemMessage(errno)});
        }
        got += static_cast<std::size_t>(r);
    }
    static constexpr char Digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += Digits[b >> 4];
        token += Digits[b & 15];
    }
    return token;
}

// Makes sure what was written to the new file (in the rebuild's private
// folder) is on the disk, through the file seam as every database file's
// flush goes.
void FlushFile(const std::string& path) {
    TQUVDatabaseFile file;
    file.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
    file.FlushFileBuffers();
    file.CloseFile();
}

std::string FolderOf(const std::string& file) {
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// The marker in a rebuild's folder, which says what the folder is for.
std::string MarkerPath(const std::string& folder) { return folder + "/" + QUVRebuildMarkerName; }
std::string MarkerText(const std::string& databaseFile) {
    return "Rebuild of the database file " + std::filesystem::path(databaseFile).filename().string() + "\n";
}

// The system's error number a failure carries; 0 when it is none of the system's.
int SystemErrorOf(const std::exception& e) {
    if (const auto* engine = dynamic_cast<const EQUVException*>(&e)) return engine->OSError;
    if (const auto* system = dynamic_cast<const rtl::EOSError*>(&e)) return system->ErrorCode;
    return 0;
}

// 30590: no new file could be made beside the database, keeping the system's
// error number (a full disk is told as such).
[[noreturn]] void RaiseNoTarget(const std::string& databaseFile, const std::string& why, int systemError) {
    EQUVException error(QUVErrRebuildTarget, {databaseFile, why});
    error.OSError = systemError;
    throw error;
}

// Gives what a rebuild makes beside `databaseFile` to whoever's start may
// remove it once its process died: in a folder a group shares, the group's
// (`mode` with the group's rights besides); the superuser's, the database
// file's owner's, as his journal is.
void GiveToTheData(int handle, const std::string& path, const std::string& databaseFile, mode_t mode) {
    os::GiveSharedMode(handle, path, mode);
    struct stat data {};
    if (::geteuid() == 0 && ::stat(databaseFile.c_str(), &data) == 0 &&
        ::fchown(handle, data.st_uid, static_cast<gid_t>(-1)) != 0)
        os::RaiseLastOSError("Cannot give " + path + " to the owner of " + databaseFile);
}

// The folder of the new file, its marker and the new file; all go again
// unless the file was kept. The marker's lock is held meanwhile.
class TRebuildTarget {
public:
    explicit TRebuildTarget(const std::string& databaseFile)
        : folder_(QUVMakeRebuildFolder(databaseFile)),
          file_(folder_ + "/" + std::filesystem::path(databaseFile).filename().string()) {
        try {
            // Locked before it is written: a folder whose rebuild died
            // before its marker was whole holds that marker alone, as far
            // as it was written, and a start removes it unless locked.
            const std::string text = MarkerText(databaseFile);
            os::TFile marker = os::TFile::Open(MarkerPath(folder_), os::OpenMode::CreateNew, 0600);
            marked_ = true;
            GiveToTheData(marker.Handle(), MarkerPath(folder_), databaseFile, 0600);
            lock_ = TQUVLiveLock::Take(MarkerPath(folder_), 0);
            if (!lock_) os::RaiseOSError(EAGAIN, "Cannot lock the file " + MarkerPath(folder_));
            marker.WriteAt(0, text.data(), text.size());
            // A folder whose marker a power cut lost would never be recognised.
            marker.Flush();
            marker.Close();
            os::SyncFolderOf(MarkerPath(folder_));
        } catch (const std::exception& e) {
            Remove();
            RaiseNoTarget(databaseFile, e.what(), SystemErrorOf(e));
        }
        const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            Remove();
            RaiseNoTarget(databaseFile, SystemMessage(error), error);
        }
        ::close(fd);
    }
    ~TRebuildTarget() {
        if (!kept_) ::unlink(file_.c_str());
        ::unlink(TQUVCommitJournal::NameFor(file_).c_str());
        Remove();
    }
    TRebuildTarget(const TRebuildTarget&) = delete;
    TRebuildTarget& operator=(const TRebuildTarget&) = delete;

    const std::string& File() const { return file_; }
    // The file was moved out of the folder.
    void Kept() { kept_ = true; }
    // The database creates its file anew; it stays readable by its owner only.
    void Protect() const {
        if (::chmod(file_.c_str(), 0600) != 0) QUVRaiseSQLError(QUVErrRebuildTarget, {file_, SystemMessage(errno)});
    }

private:
    // The marker goes before its lock, so that nobody takes the folder for a leftover meanwhile.
    void Remove() {
        if (marked_) ::unlink(MarkerPath(folder_).c_str());
        lock_.reset();
        ::rmdir(folder_.c_str());
    }

    std::string folder_;
    std::string file_;
    bool marked_ = false;
    std::unique_ptr<TQUVLiveLock> lock_;
    bool kept_ = false;
};

// Restores the database's open options when the rebuild ends.
class TOptionsScope {
public:
    explicit TOptionsScope(TQUVDatabase& database)
        : database_(database), exclusive_(database.Exclusive), silent_(database.SilentMode) {}
    ~TOptionsScope() {
        database_.Exclusive = exclusive_;
        database_.SilentMode = silent_;
    }
    TOptionsScope(const TOptionsScope&) = delete;
    TOptionsScope& operator=(const TOptionsScope&) = delete;
    bool Silent() const { return silent_; }

private:
    TQUVDatabase& database_;
    bool exclusive_;
    bool silent_;
};

// Whether the marker in the folder open at `folder` is that of a rebuild
// whose process died: a regular file holding `expected`, or its beginning
// as far as it was written (false then), that no rebuild holds locked.
std::optional<bool> DeadMarker(int folder, const std::string& expected) {
    struct stat st {};
    if (::fstatat(folder, QUVRebuildMarkerName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(expected.size()))
        return std::nullopt;
    const int handle = ::openat(folder, QUVRebuildMarkerName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) return std::nullopt;
    const os::TFile marker(handle, QUVRebuildMarkerName);
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (marker.ReadUpTo(0, text.data(), text.size()) != text.size() || expected.compare(0, text.size(), text) != 0)
        return std::nullopt;
    // Its rebuild still runs.
    os::TByteLocks locks;
    locks.Attach(handle, true);
    const int held = locks.Probe(0, 1);
    locks.Detach();
    if (held != 0) return std::nullopt;
    return text.size() == expected.size();
}

} // namespace

void QUVRemoveRebuildLeftovers(const std::string& databaseFile) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(databaseFile, error);
    const std::filesystem::path file = error ? std::filesystem::path(databaseFile) : real;
    const std::string name = file.filename().string();
    const std::string expected = MarkerText(file.string());
    std::filesystem::directory_iterator entries(FolderOf(file.string()), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::string entry = entries->path().filename().string();
        const std::string suffix = ".tmp";
        if (entry.size() <= name.size() + 1 + suffix.size() || entry.compare(0, name.size() + 1, name + ".") != 0 ||
            entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // Whoever's rebuild it was: every name is taken in the folder open,
        // so that a link put in its place is never followed, and only what
        // a rebuild puts there goes.
        const std::string folder = entries->path().string();
        const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0) continue;
        const os::TFile opened(handle, folder);
        const std::optional<bool> whole = DeadMarker(handle, expected);
        if (!whole) continue;
        if (*whole) {
            struct stat st {};
            for (const std::string& made : {name, name + "-journal"})
                if (::fstatat(handle, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                    ::unlinkat(handle, made.c_str(), 0);
        } else if (os::NamesIn(handle) != std::vector<std::string>{QUVRebuildMarkerName}) {
            // A marker cut short, its rebuild killed as it wrote it: the
            // folder goes only while it holds that alone.
            continue;
        }
        ::unlinkat(handle, QUVRebuildMarkerName, 0);
        ::rmdir(folder.c_str());
    }
}

std::string QUVMakeRebuildFolder(const std::string& databaseFile, const std::function<std::string()>& token) {
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        const std::string folder = databaseFile + "." + (token ? token() : RandomToken()) + ".tmp";
        // mkdir never follows a link and fails on any name that is taken.
        if (::mkdir(folder.c_str(), 0700) == 0) {
            const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            try {
                if (handle < 0) os::RaiseLastOSError("Cannot open the folder " + folder);
                const os::TFile opened(handle, folder);
                GiveToTheData(handle, folder, databaseFile, 0700);
            } catch (const std::exception& e) {
                ::rmdir(folder.c_str());
                RaiseNoTarget(databaseFile, e.what(), SystemErrorOf(e));
            }
            return folder;
        }
        error = errno;
    }
    QUVRaiseSQLError(QUVErrRebuildTarget, {databaseFile, SystemMessage(error)});
}

// The rebuild of one database file, with the built-in handling of the
// operation's events: the wait dialog unless an event is assigned or the
// database is silent.
class TQUVDatabaseRebuildRun {
public:
    TQUVDatabaseRebuildRun(TQUVDatabase& database, TRebuildMode mode) : database_(database), mode_(mode) {}

    bool Run(const std::string& targetFile, std::string& errorText, std::vector<std::string>& notRecovered);
    // The tables copied without a problem.
    std::vector<std::string> Copied;
    // Those of them whose AUTOINC counters the repair could not read or
    // trust, continued above every value the file names for them.
    std::vector<std::string> CountersContinued;

private:
    bool Compacting() const { return mode_ == TRebuildMode::Compact; }
    void Before();
    void Progress(std::int32_t percent, bool& goOn);
    void After();

    TQUVDatabase& database_;
    TRebuildMode mode_;
    std::unique_ptr<TQUVWaitDialog> wait_;
};

void TQUVDatabaseRebuildRun::Before() {
    const TQUVDatabase::TNotifyEvent& event = Compacting() ? database_.BeforeCompact : database_.BeforeRepair;
    if (event) {
        event(database_);
        return;
    }
    if (database_.SilentMode) return;
    wait_ = QUVEngineDialogs().CreateWaitDialog();
    wait_->SetProgress(0);
    wait_->StartWait(Compacting() ? "Compacting Database..." : "Repairing Database...");
}

void TQUVDatabaseRebuildRun::Progress(std::int32_t percent, bool& goOn) {
    const TQUVDatabase::TProgressEvent& event =
        Compacting() ? database_.OnCompactProgress : database_.OnRepairProgress;
    if (event) {
        event(database_, percent, goOn);
        return;
    }
    if (!wait_) return;
    wait_->SetProgress(percent);
    goOn = !wait_->Aborted();
}

void TQUVDatabaseRebuildRun::After() {
    const TQUVDatabase::TNotifyEvent& event = Compacting() ? database_.AfterCompact : database_.AfterRepair;
    if (event) {
        event(database_);
        return;
    }
    if (!wait_) return;
    std::unique_ptr<TQUVWaitDialog> wait = std::move(wait_);
    wait->StopWait();
}

bool TQUVDatabaseRebuildRun::Run(const std::string& targetFile, std::string& errorText,
                                 std::vector<std::string>& notRecovered) {
    TQUVDatabase& source = database_;
    Before();
    errorText.clear();
    TOptionsScope options(source);
    const auto after = [this] {
        try {
            After();
        } catch (const std::exception&) {
            // The rebuild's own outcome is the one to report.
        }
    };
    try {
        TQUVDatabase target(nullptr);
        target.SetSessionName(source.SessionName());
        target.SetDatabaseName(QUVMakeTemporaryName("TempDatabase"));
        target.SetDatabaseFileName(targetFile);
        target.SilentMode = true;
        target.Password = source.Password;
        target.CryptoAlgorithm = source.CryptoAlgorithm;
        target.PageSize = source.PageSize;
        target.PageCountInExtent = source.PageCountInExtent;
        target.MaxConnections = source.MaxConnections;
        try {
            target.CreateDatabase();
            target.Open();
        } catch (const std::exception& e) {
            const std::string message = rtl::Format(QUVErrRebuildCreateDatabase.Format, {e.what()});
            AppendLine(errorText, message);
            // A disk that fails the new file is the machine's failure, told as such.
            if (Compacting() || SystemErrorOf(e) != 0) {
                EQUVException raised(QUVErrRebuildCreateDatabase, {e.what()});
                raised.OSError = SystemErrorOf(e);
                throw raised;
            }
            after();
            return false;
        }

        source.Exclusive = true;
        source.SilentMode = true;
        try {
            source.Open();
        } catch (...) {
            source.SilentMode = options.Silent();
            throw;
        }
        source.SilentMode = options.Silent();
        // The new file continues the change counter of the file it replaces,
        // so that no journal of the old file ever names a commit of it.
        const TQUVDiskPageManager* sourcePages = QUVDiskPagesOf(source);
        const std::int32_t sourceCounter = sourcePages ? sourcePages->Header.ChangeCounter : 0;
        bool stopped = false;
        try {
            if (TQUVLocalSession* connection = source.Connection()) connection->SetDatabaseFlag(1);
            std::vector<std::string> names;
            source.GetTableNames(names);
            const auto count = static_cast<std::int32_t>(names.size());
            for (std::int32_t i = 0; i < count && !stopped; ++i) {
                const std::string& name = names[static_cast<std::size_t>(i)];
                const std::size_t reported = errorText.size();
                TQUVTable table(nullptr);
                table.SetTableName(name);
                table.SetDatabaseName(source.DatabaseName());
                table.SetSessionName(source.SessionName());
                try {
                    if (!Compacting()) table.PrepareRepair();
                    table.Open();
                    table.Close();
                    table.OnCopyProgress = [this](db::TComponent&, std::int32_t percent, bool& goOn) {
                        Progress(percent, goOn);
                    };
                    table.BeforeCopy = [](db::TDataSet&) {};
                    table.AfterCopy = [](db::TDataSet&) {};
                    bool goOn = true;
                    table.InternalCopyTable(name, errorText, i * 100 / count, (i + 1) * 100 / count, true, false,
                                            !Compacting(), target.Password, targetFile, goOn, true);
                    stopped = !goOn;
                } catch (const std::exception& e) {
                    // The new file's disk failing is no damage of the table:
                    // the rebuild stops and the database stays as it is.
                    if (SystemErrorOf(e) != 0 && std::string_view(e.what()).find(targetFile) != std::string_view::npos)
                        throw;
                    const std::string message =
                        rtl::Format(QUVErrRebuildCopyTable.Format, {name, e.what()});
                    AppendLine(errorText, message);
                    if (Compacting()) QUVRaiseSQLError(QUVErrRebuildCopyTable, {name, e.what()});
                }
                if (errorText.size() != reported)
                    notRecovered.push_back(name);
                else if (!stopped) {
                    Copied.push_back(name);
                    if (!Compacting() && table.AutoincCountersContinued()) CountersContinued.push_back(name);
                }
            }
        } catch (...) {
            try {
                if (TQUVLocalSession* connection = source.Connection()) connection->SetDatabaseFlag(0);
                source.Close();
            } catch (const std::exception&) {
                // The copy's own failure is the one to report.
            }
            throw;
        }
        if (TQUVLocalSession* connection = source.Connection()) connection->SetDatabaseFlag(0);
        source.Close();
        if (stopped) {
            after();
            return false;
        }

        // A commit of the new file that the disk cut short was played back:
        // the file lacks what it was to hold, and the rebuild stops.
        if (const TQUVDiskPageManager* pages = QUVDiskPagesOf(target); pages && !pages->CommitFailure.empty()) {
            EQUVException failed(QUVErrRebuildFailed,
                                 {Compacting() ? "CompactDatabase" : "RepairDatabase", pages->CommitFailure});
            failed.OSError = pages->CommitFailureError;
            throw failed;
        }
        // Work the file's last user did not finish (a table copy, a
        // restructure) is finished or undone in the new file.
        for (const std::string& name : QUVSettlePendingWork(target)) std::erase(Copied, name);
        bool goOn = true;
        Progress(100, goOn);
        target.Close();
        target.Open();
        if (TQUVLocalSession* connection = target.Connection()) connection->TruncateFile();
        if (TQUVDiskPageManager* pages = QUVDiskPagesOf(target)) pages->ContinueChangeCounter(sourceCounter);
        target.Close();
    } catch (...) {
        after();
        throw;
    }
    after();
    return !Compacting() || errorText.empty();
}

namespace {

// Checks the finished file: on the disk, and a database that opens with
// the password, does not need repair itself (a commit of the rebuild that
// failed part way leaves that mark) and holds every table copied.
void VerifyRebuiltFile(TQUVDatabase& database, const std::string& file, const std::vector<std::string>& tables) {
    std::string problem;
    try {
        FlushFile(file);
        TQUVDatabase check(nullptr);
        check.SetSessionName(database.SessionName());
        check.SetDatabaseName(QUVMakeTemporaryName("TempDatabase"));
        check.SetDatabaseFileName(file);
        check.Password = database.Password;
        check.SilentMode = true;
        check.Open();
        if (check.Connection()->RepairNeeded) problem = "the file was left in the middle of a commit";
        for (const std::string& table : tables)
            if (problem.empty() && !check.Connection()->TableExists(table)) problem = "table '" + table + "' is problem";
        check.Close();
    } catch (const std::exception& e) {
        QUVRaiseSQLError(QUVErrRebuildVerify, {file, e.what()});
    }
    if (!problem.empty()) QUVRaiseSQLError(QUVErrRebuildVerify, {file, problem});
}

// The original's owner, group and permissions go to the file that takes
// its place (as far as this user may give them: QUVTakeOwnerOf).
void TakePermissions(const std::string& original, const std::string& file) {
    struct stat st {};
    if (::stat(original.c_str(), &st) != 0) QUVRaiseSQLError(QUVErrRebuildReplace, {original, SystemMessage(errno)});
    try {
        const os::TFile made = os::TFile::Open(file, os::OpenMode::ReadOnly);
        QUVTakeOwnerOf(made.Handle(), file, original);
    } catch (const rtl::EOSError& e) {
        QUVRaiseSQLError(QUVErrRebuildReplace, {original, e.Message});
    }
}

// Refused before anything is done when the new file would shut the
// database file's owner or its group's members out
// (QUVOwnerShutOutByNewFile, QUVGroupShutOutByNewFile).
void CheckOwnerKeepsAccess(const std::string& file) {
    const auto refuse = [&](const TQUVSQLError& error, unsigned id) {
        EQUVException refused(error, {file, std::to_string(id)});
        refused.OSError = EPERM;
        throw refused;
    };
    if (const std::optional<uid_t> owner = QUVOwnerShutOutByNewFile(file)) refuse(QUVErrRebuildOwner, *owner);
    if (const std::optional<gid_t> group = QUVGroupShutOutByNewFile(file)) refuse(QUVErrRebuildGroup, *group);
}

// A second name for the database file ("<file>.bak", else "<file>.<n>.bak"
// for the first free n), never replacing anything.
std::string KeepBackup(const std::string& databaseFile) {
    int error = EEXIST;
    for (int n = 0; n < 1000 && error == EEXIST; ++n) {
        const std::string name = n == 0 ? databaseFile + ".bak" : databaseFile + "." + std::to_string(n) + ".bak";
        if (::link(databaseFile.c_str(), name.c_str()) == 0) return name;
        error = errno;
    }
    QUVRaiseSQLError(QUVErrRebuildBackup, {databaseFile, SystemMessage(error)});
}

// Puts the finished file in the database file's place in one step, the
// hold going over to it.
void Replace(const std::string& databaseFile, TRebuildTarget& target, TQUVDatabaseFileHold& hold) {
    try {
        hold.ReplaceBy(target.File(), [&] {
            if (::rename(target.File().c_str(), databaseFile.c_str()) != 0)
                QUVRaiseSQLError(QUVErrRebuildReplace, {databaseFile, SystemMessage(errno)});
        });
    } catch (const rtl::EOSError& e) {
        QUVRaiseSQLError(QUVErrRebuildReplace, {databaseFile, e.Message});
    }
    target.Kept();
    os::SyncFolderOf(databaseFile);  // a folder that cannot be flushed still holds the rename
}

// Holds the database file from the check that no other connection has it
// open until the new file is in its place (or the rebuild ends without
// it): no other connection opens the file that is about to be replaced,
// and none that waited opens it after. Refused as an open of a file that
// another connection has open is.
void HoldAlone(TQUVDatabaseFileHold& hold, const std::string& file) {
    if (hold.Held()) return;
    EQUVException refused(QUVErrDatabaseFileOpenFileFileCannotOpen, {file, EBUSY, SystemMessage(EBUSY)});
    refused.OSError = EBUSY;
    throw refused;
}

// The file the database's name reaches: a link stays a link to the new file.
std::string RealFileName(const TQUVDatabase& database) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(database.DatabaseFileName(), error);
    return error ? database.DatabaseFileName() : real.string();
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

bool TQUVDatabaseRebuild::Compact(TQUVDatabase& database) {
    database.CheckDatabaseName();
    database.BindSession(true);
    database.CheckInactive();
    const std::string file = RealFileName(database);
    CheckOwnerKeepsAccess(file);
    TQUVDatabaseFileHold hold(file);
    HoldAlone(hold, file);
    QUVRemoveRebuildLeftovers(file);
    TRebuildTarget target(file);
    std::string errorText;
    std::vector<std::string> notRecovered;
    TQUVDatabaseRebuildRun run(database, TRebuildMode::Compact);
    if (!run.Run(target.File(), errorText, notRecovered))
        QUVRaiseSQLError(QUVErrRebuildFailed, {"CompactDatabase", errorText});
    target.Protect();
    VerifyRebuiltFile(database, target.File(), run.Copied);
    TakePermissions(file, target.File());
    Replace(file, target, hold);
    return true;
}

TQUVRepairReport TQUVDatabaseRebuild::Repair(TQUVDatabase& database) {
    database.CheckDatabaseName();
    database.BindSession(true);
    database.CheckInactive();
    TQUVRepairReport report;
    const std::string file = RealFileName(database);
    CheckOwnerKeepsAccess(file);
    TQUVDatabaseFileHold hold(file);
    HoldAlone(hold, file);
    QUVRemoveRebuildLeftovers(file);
    TRebuildTarget target(file);
    TQUVDatabaseRebuildRun run(database, TRebuildMode::Repair);
    if (!run.Run(target.File(), report.ErrorText, report.TablesNotRecovered)) {
        if (report.ErrorText.empty()) report.ErrorText = SQUVRebuildUnknownError;
        return report;
    }
    target.Protect();
    VerifyRebuiltFile(database, target.File(), run.Copied);
    TakePermissions(file, target.File());
    // Counters continued lose no row: the report says so, and keeps no
    // backup for it.
    const bool lost = !report.ErrorText.empty();
    if (!run.CountersContinued.empty())
        AppendLine(report.ErrorText, rtl::Format(SQUVRepairCountersContinued, {JoinNames(run.CountersContinued)}));
    if (lost) {
        report.BackupFileName = KeepBackup(file);
        if (!report.TablesNotRecovered.empty())
            AppendLine(report.ErrorText, rtl::Format(SQUVRepairTablesLost, {JoinNames(report.TablesNotRecovered)}));
        AppendLine(report.ErrorText, rtl::Format(SQUVRepairBackupKept, {report.BackupFileName}));
    }
    try {
        Replace(file, target, hold);
    } catch (...) {
        if (!report.BackupFileName.empty()) ::unlink(report.BackupFileName.c_str());
        throw;
    }
    report.Replaced = true;
    return report;
}

void TQUVDatabaseRebuild::RepairDatabase(TQUVDatabase& database, std::string& errorText) {
    errorText = Repair(database).ErrorText;
}

bool TQUVDatabase::CompactDatabase() { return TQUVDatabaseRebuild().Compact(*this); }
