// A second engine process for tests that need two. It reads one command per
// line on standard input and answers each with one line on standard output:
// "ok", "ok <value>" or "error <message>". End of input ends it, like "exit".
//
//   open <path> <access mode> <share mode>   -> ok <file id>
//   close <file id>                          -> ok
//   lock <file id> <position> [count]        -> ok true | ok false
//   unlock <file id> <position> [count]      -> ok true | ok false
//   probe <file id> <position> [count]       -> ok true (a byte is held) | ok false
//   hold <path>                              -> ok true (held) | ok false  (TQUVDatabaseFileHold)
//   release                                  -> ok  (lets go of every hold)
//   dbopen <path> <multi-user 0|1>           -> ok <repair needed 0|1>  (a database file)
//   dbnew <session> <byte>                   -> ok <page>  (a record page starting with the byte)
//   dbset <session> <page> <byte>            -> ok  (changes the page's first data byte)
//   dbget <session> <page>                   -> ok <byte>
//   dbcommit <session> [crash]               -> ok; with "crash", "crashpoint" as soon as the
//                                               commit has marked the file and written a page,
//                                               then it waits to be killed
//   dbclose                                  -> ok
//   connect                                  -> ok <slot>  (a session slot of the open database)
//   disconnect <slot>                        -> ok
//   tlock <slot> <locks page> <type> <tries> <delay>  -> ok true | ok false  (a table lock, waiting)
//   tunlock <slot> <locks page> <type>       -> ok true | ok false
//   rlock <slot> <locks page> <record page> <record slot>  -> ok true | ok false  (one try)
//   runlock <slot> <locks page>              -> ok true | ok false
// Tables of INTEGER field 0 and STRING field 1, through a session of their own:
//   tconnect <path> <multi-user 0|1>         -> ok <session id>
//   topen <table>                            -> ok
//   tinsert <id> <text>                      -> ok <cursor result>
//   tcount                                   -> ok <records>
//   ttext <id>                               -> ok <text> | ok none  (the record with that id)
//   tedit <id>                               -> ok <cursor result>  (-12: the record is locked)
//   tpost <text>                             -> ok <cursor result>  (posts the edit with the new text)
//   tcancel                                  -> ok
//   tdelete <id>                             -> ok <cursor result>  (deletes the record with that id)
//   taddindex <name> <field>                 -> ok  (adds an index on the field)
//   tdropindex <name>                        -> ok
//   ttlock <type>                            -> ok true | ok false  (a table lock on the open table, one try)
//   ttunlock <type>                          -> ok true | ok false
//   tclose                                   -> ok  (closes the open table)
//   tempty <table>                           -> ok  (empties the table, opened alone for it)
//   trecreate <table>                        -> ok  (drops the table and makes it again with the
//                                               INTEGER fields ID and CODE)
//   tdrop <table>                            -> ok  (drops the table)
//   trename <table> <new name>               -> ok
//   tdisconnect                              -> ok
// Tables of AUTOINC field 0 and INTEGER fields 1 (writer), 2 (sequence) and
// 3 (version), with an index on the sequence named "BySeq":
//   tfill <writer> <count> <pause ms>        -> ok <object ids>  (count records of sequence 1 .. count,
//                                               each committed on its own, with a pause after each, as
//                                               a user would leave; an object id taken after every fifth)
//   tstream <writer> <first> <count>         -> for sequence numbers first, first + 1, ...: inserts the
//                                               record ("inserted <n>" once committed), then sets the
//                                               version of record n - 1 to 1 ("updated <n - 1>" once
//                                               committed); "ok" after count records
//   exit                                     -> ok, then the process ends
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "HelperLoop.h"
#include "QUVBTree.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskTestCursor.h"
#include "QUVFileHold.h"
#include "QUVSystemFiles.h"
#include "QUVTableLockManager.h"
#include "RtlExcept.h"

namespace {

// The file seam of a commit that stops in the middle: once the commit has
// marked the database file and written one page over the old one, it says
// "crashpoint" and waits to be killed.
class TStopInCommit final : public TQUVFileIO {
public:
    explicit TStopInCommit(std::string file) : file_(std::move(file)) {}
    std::size_t Read(const os::TFile& file, const TQUVFileAccess& access, void* buffer) override {
        return QUVSystemFileIO().Read(file, access, buffer);
    }
    void Write(const os::TFile& file, const TQUVFileAccess& access) override {
        QUVSystemFileIO().Write(file, access);
        if (access.FileName == file_ && ++writes_ == 2) {
            std::cout << "crashpoint" << std::endl;
            for (;;) ::pause();
        }
    }
    void SetSize(const os::TFile& file, const TQUVFileAccess& access) override { QUVSystemFileIO().SetSize(file, access); }
    void Flush(const os::TFile& file, const TQUVFileAccess& access) override { QUVSystemFileIO().Flush(file, access); }

private:
    std::string file_;
    int writes_ = 0;
};

// A disk page manager that can stop inside a commit (TStopInCommit).
class TCrashingPageManager : public TQUVDiskPageManager {
public:
    void CommitSessionPages(std::int32_t sessionId) override {
        if (!CrashInCommit) {
            TQUVDiskPageManager::CommitSessionPages(sessionId);
            return;
        }
        TStopInCommit stop(File.FileName());
        QUVSetFileIO(&stop);
        TQUVDiskPageManager::CommitSessionPages(sessionId);
        QUVSetFileIO(nullptr);
    }
    bool CrashInCommit = false;
};

class THelper {
public:
    using Command = std::function<std::string(std::istringstream&)>;

    THelper() {
        commands_["open"] = [this](std::istringstream& in) {
            const std::string path = Word(in);
            const auto access = static_cast<TQUVAccessMode>(Number(in));
            const auto share = static_cast<TQUVShareMode>(Number(in));
            auto file = std::make_unique<TQUVDatabaseFile>();
            file->OpenFile(path, access, share);
            files_.push_back(std::move(file));
            return "ok " + std::to_string(files_.size());
        };
        commands_["close"] = [this](std::istringstream& in) {
            File(in).CloseFile();
            return std::string("ok");
        };
        commands_["lock"] = [this](std::istringstream& in) {
            auto& f = File(in);
            const auto [position, count] = Range(in);
            return Answer(f.LockByte(count, position));
        };
        commands_["unlock"] = [this](std::istringstream& in) {
            auto& f = File(in);
            const auto [position, count] = Range(in);
            return Answer(f.UnlockByte(count, position));
        };
        commands_["probe"] = [this](std::istringstream& in) {
            auto& f = File(in);
            const auto [position, count] = Range(in);
            return Answer(f.IsRegionLocked(count, position));
        };
        commands_["hold"] = [this](std::istringstream& in) {
            auto hold = std::make_unique<TQUVDatabaseFileHold>(Word(in));
            const bool held = hold->Held();
            holds_.push_back(std::move(hold));
            return Answer(held);
        };
        commands_["release"] = [this](std::istringstream&) {
            holds_.clear();
            return std::string("ok");
        };
        commands_["dbopen"] = [this](std::istringstream& in) {
            const std::string path = Word(in);
            const bool multiUser = Number(in) != 0;
            auto db = std::make_unique<TCrashingPageManager>();
            const bool repair = db->OpenDatabaseFile(path, {}, {.MultiUser = multiUser}).RepairNeeded;
            CloseSystemFiles();
            db_ = std::move(db);
            return std::string(repair ? "ok 1" : "ok 0");
        };
        commands_["dbnew"] = [this](std::istringstream& in) {
            const auto session = static_cast<std::int32_t>(Number(in));
            const auto value = static_cast<std::uint8_t>(Number(in));
            auto page = TQUVPageGuard::New(Db(), session, QUVPageTypeTableRecord);
            page->GetData()[0] = value;
            return "ok " + std::to_string(page->PageNo);
        };
        commands_["dbset"] = [this](std::istringstream& in) {
            const auto session = static_cast<std::int32_t>(Number(in));
            const auto pageNo = static_cast<std::int32_t>(Number(in));
            const auto value = static_cast<std::uint8_t>(Number(in));
            auto page = TQUVPageGuard::Get(Db(), session, pageNo, QUVPageTypeTableRecord, true);
            page->GetData()[0] = value;
            page->Dirty = true;
            return std::string("ok");
        };
        commands_["dbget"] = [this](std::istringstream& in) {
            const auto session = static_cast<std::int32_t>(Number(in));
            const auto pageNo = static_cast<std::int32_t>(Number(in));
            auto page = TQUVPageGuard::Get(Db(), session, pageNo, QUVPageTypeTableRecord, true);
            return "ok " + std::to_string(page->GetData()[0]);
        };
        commands_["dbcommit"] = [this](std::istringstream& in) {
            const auto session = static_cast<std::int32_t>(Number(in));
            std::string crash;
            in >> crash;
            Db().CrashInCommit = crash == "crash";
            Db().CommitSessionPages(session);
            return std::string("ok");
        };
        commands_["dbclose"] = [this](std::istringstream&) {
            CloseSystemFiles();
            db_.reset();
            return std::string("ok");
        };
        commands_["connect"] = [this](std::istringstream&) {
            return "ok " + std::to_string(Sessions().ConnectSession());
        };
        commands_["disconnect"] = [this](std::istringstream& in) {
            Sessions().DisconnectSession(static_cast<std::int32_t>(Number(in)));
            return std::string("ok");
        };
        commands_["tlock"] = [this](std::istringstream& in) {
            const auto slot = static_cast<std::int32_t>(Number(in));
            TQUVTableLocksFile& file = LocksFile(in);
            const auto type = static_cast<std::uint8_t>(Number(in));
            TQUVLockWait wait;
            wait.Tries = static_cast<std::int32_t>(Number(in));
            wait.DelayMs = static_cast<std::int32_t>(Number(in));
            return Answer(LockManager().LockTable(slot, type, wait, false, file));
        };
        commands_["tunlock"] = [this](std::istringstream& in) {
            const auto slot = static_cast<std::int32_t>(Number(in));
            TQUVTableLocksFile& file = LocksFile(in);
            const auto type = static_cast<std::uint8_t>(Number(in));
            return Answer(LockManager().UnlockTable(slot, type, false, false, file));
        };
        commands_["rlock"] = [this](std::istringstream& in) {
            const auto slot = static_cast<std::int32_t>(Number(in));
            TQUVTableLocksFile& file = LocksFile(in);
            TQUVLockRecordId record;
            record.PageNo = static_cast<std::int32_t>(Number(in));
            record.Slot = static_cast<std::int16_t>(Number(in));
            return Answer(LockManager().LockRecord(slot, file, QUVLockOneTry, record));
        };
        commands_["runlock"] = [this](std::istringstream& in) {
            const auto slot = static_cast<std::int32_t>(Number(in));
            TQUVTableLocksFile& file = LocksFile(in);
            return Answer(LockManager().UnlockRecord(slot, file, {}));
        };
        commands_["tconnect"] = [this](std::istringstream& in) {
            const std::string path = Word(in);
            const bool multiUser = Number(in) != 0;
            Disconnect();
            tableData_ = std::make_unique<TQUVDiskDatabaseData>();
            tableData_->DatabaseFileName = path;
            tableSession_ = std::make_unique<TQUVDiskTestSession>(*tableData_, multiUser);
            tableSession_->SetConnected(true);
            return "ok " + std::to_string(tableSession_->SessionId);
        };
        commands_["topen"] = [this](std::istringstream& in) {
            if (!tableSession_) throw std::invalid_argument("no session");
            cursor_.reset();
            auto cursor = std::make_unique<TQUVDiskTestCursor>(*tableSession_, Word(in));
            cursor->OpenTable(nullptr, nullptr, nullptr);
            cursor_ = std::move(cursor);
            return std::string("ok");
        };
        commands_["tinsert"] = [this](std::istringstream& in) {
            TQUVDiskTestCursor& c = Cursor();
            const auto id = static_cast<std::int32_t>(Number(in));
            const std::string text = Word(in);
            c.BeginInsert();
            c.SetInt(0, id);
            c.SetText(1, text);
            c.PostRecord(true);
            return "ok " + std::to_string(c.LastResult);
        };
        commands_["tcount"] = [this](std::istringstream&) { return "ok " + std::to_string(Cursor().GetRecordCount()); };
        commands_["ttext"] = [this](std::istringstream& in) {
            TQUVDiskTestCursor& c = Cursor();
            return FindRecord(c, static_cast<std::int32_t>(Number(in))) ? "ok " + c.Text(1) : std::string("ok none");
        };
        commands_["tedit"] = [this](std::istringstream& in) {
            TQUVDiskTestCursor& c = CursorOnRecord(in);
            c.BeginEdit();
            return "ok " + std::to_string(c.LastResult);
        };
        commands_["tpost"] = [this](std::istringstream& in) {
            TQUVDiskTestCursor& c = Cursor();
            c.SetText(1, Word(in));
            c.PostRecord(false);
            return "ok " + std::to_string(c.LastResult);
        };
        commands_["tcancel"] = [this](std::istringstream&) {
            Cursor().Cancel(false);
            return std::string("ok");
        };
        commands_["tdelete"] = [this](std::istringstream& in) {
            TQUVDiskTestCursor& c = CursorOnRecord(in);
            c.DeleteRecord();
            return "ok " + std::to_string(c.LastResult);
        };
        commands_["tdropindex"] = [this](std::istringstream& in) {
            Cursor().DeleteIndex(Word(in));
            return std::string("ok");
        };
        commands_["taddindex"] = [this](std::istringstream& in) {
            TQUVIndexDef index;
            index.Name = Word(in);
            index.SetColumnsFromLists({Word(in)}, {""}, {""});
            Cursor().AddIndex(index);
            return std::string("ok");
        };
        commands_["ttlock"] = [this](std::istringstream& in) {
            const auto type = static_cast<std::int32_t>(Number(in));
            return Answer(Cursor().LockTable(type, QUVLockOneTry));
        };
        commands_["ttunlock"] = [this](std::istringstream& in) {
            return Answer(Cursor().UnlockTable(static_cast<std::int32_t>(Number(in)), false));
        };
        commands_["tfill"] = [this](std::istringstream& in) {
            TQUVDiskTestCursor& c = Cursor();
            const auto writer = static_cast<std::int32_t>(Number(in));
            const auto count = static_cast<std::int32_t>(Number(in));
            const auto pause = static_cast<std::int32_t>(Number(in));
            std::string ids;
            for (std::int32_t seq = 1; seq <= count; ++seq) {
                InsertVersioned(c, writer, seq);
                if (seq % 5 == 0) ids += " " + std::to_string(tableData_->NewObjectId());
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            }
            return "ok" + ids;
        };
        commands_["tstream"] = [this](std::istringstream& in) {
            TQUVDiskTestCursor& c = Cursor();
            const auto writer = static_cast<std::int32_t>(Number(in));
            const auto first = static_cast<std::int32_t>(Number(in));
            const auto count = static_cast<std::int32_t>(Number(in));
            c.SetIndexName("BySeq");
            for (std::int32_t seq = first; seq < first + count; ++seq) {
                InsertVersioned(c, writer, seq);
                std::cout << "inserted " << seq << std::endl;
                if (seq == first) continue;
                if (!c.FindInt(2, seq - 1, QUVConditionEqual))
                    throw std::runtime_error("record " + std::to_string(seq - 1) + " is gone");
                c.BeginEdit();
                if (c.LastResult == 0) {
                    c.SetInt(3, 1);
                    c.PostRecord(false);
                }
                if (c.LastResult != 0) throw std::runtime_error("update refused: " + std::to_string(c.LastResult));
                std::cout << "updated " << seq - 1 << std::endl;
            }
            return std::string("ok");
        };
        commands_["tclose"] = [this](std::istringstream&) {
            cursor_.reset();
            return std::string("ok");
        };
        commands_["tempty"] = [this](std::istringstream& in) {
            if (!tableSession_) throw std::invalid_argument("no session");
            TQUVDiskTestCursor(*tableSession_, Word(in)).EmptyTable();
            return std::string("ok");
        };
        // Drops the table and creates it again with two integer fields, ID and CODE.
        commands_["trecreate"] = [this](std::istringstream& in) {
            if (!tableSession_) throw std::invalid_argument("no session");
            QUVRemakeWithIntegerFields(*tableSession_, Word(in), {"ID", "CODE"});
            return std::string("ok");
        };
        commands_["tdrop"] = [this](std::istringstream& in) {
            if (!tableSession_) throw std::invalid_argument("no session");
            TQUVDiskTestCursor(*tableSession_, Word(in)).DeleteTable();
            return std::string("ok");
        };
        commands_["trename"] = [this](std::istringstream& in) {
            if (!tableSession_) throw std::invalid_argument("no session");
            const std::string name = Word(in);
            TQUVDiskTestCursor(*tableSession_, name).RenameTable(Word(in));
            return std::string("ok");
        };
        commands_["tdisconnect"] = [this](std::istringstream&) {
            Disconnect();
            return std::string("ok");
        };
    }

    // Runs one command line; false after "exit".
    bool Run(const std::string& line, std::string& answer) {
        std::istringstream in(line);
        std::string name;
        in >> name;
        if (name == "exit") {
            answer = "ok";
            return false;
        }
        auto it = commands_.find(name);
        try {
            if (it == commands_.end()) throw std::invalid_argument("unknown command '" + name + "'");
            answer = it->second(in);
        } catch (const std::exception& e) {
            answer = std::string("error ") + e.what();
        }
        return true;
    }

private:
    static std::string Answer(bool value) { return value ? "ok true" : "ok false"; }

    static std::string Word(std::istringstream& in) {
        std::string w;
        if (!(in >> w)) throw std::invalid_argument("missing argument");
        return w;
    }

    static std::int64_t Number(std::istringstream& in) {
        const std::string w = Word(in);
        std::size_t used = 0;
        const long long v = std::stoll(w, &used);
        if (used != w.size()) throw std::invalid_argument("not a number: '" + w + "'");
        return v;
    }

    // Position and an optional count (1 when absent).
    static std::pair<std::int64_t, std::int32_t> Range(std::istringstream& in) {
        const std::int64_t position = Number(in);
        std::string w;
        const std::int32_t count = (in >> w) ? static_cast<std::int32_t>(std::stol(w)) : 1;
        return {position, count};
    }

    TQUVDatabaseFile& File(std::istringstream& in) {
        const std::int64_t id = Number(in);
        if (id < 1 || id > static_cast<std::int64_t>(files_.size()))
            throw std::invalid_argument("no file " + std::to_string(id));
        return *files_[static_cast<std::size_t>(id - 1)];
    }

    TCrashingPageManager& Db() {
        if (!db_) throw std::invalid_argument("no database open");
        return *db_;
    }

    // The active-sessions file, found through the system directory.
    TQUVActiveSessionsFile& Sessions() {
        if (!sessions_) {
            TQUVSystemDirectory directory(&Db());
            directory.Load();
            auto sessions = std::make_unique<TQUVActiveSessionsFile>(&Db());
            sessions->Open(directory.FindEntry(QUVActiveSessionsEntryKind));
            sessions_ = std::move(sessions);
        }
        return *sessions_;
    }

    // One lock manager for every slot the active-sessions file has.
    TQUVDatabaseTableLockManager& LockManager() {
        if (!lockManager_) lockManager_ = std::make_unique<TQUVDatabaseTableLockManager>(Sessions().SlotCount(), &Db());
        return *lockManager_;
    }

    TQUVTableLocksFile& LocksFile(std::istringstream& in) {
        const auto firstPage = static_cast<std::int32_t>(Number(in));
        auto& file = locksFiles_[firstPage];
        if (!file) {
            auto opened = std::make_unique<TQUVTableLocksFile>(&Db());
            opened->Open(firstPage);
            file = std::move(opened);
        }
        return *file;
    }

    TQUVDiskTestCursor& Cursor() {
        if (!cursor_) throw std::invalid_argument("no table open");
        return *cursor_;
    }

    static bool FindRecord(TQUVDiskTestCursor& cursor, std::int32_t id) {
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound)
            if (cursor.Int(0) == id) return true;
        return false;
    }

    // The open table's cursor on the record whose id the command names.
    TQUVDiskTestCursor& CursorOnRecord(std::istringstream& in) {
        TQUVDiskTestCursor& c = Cursor();
        if (!FindRecord(c, static_cast<std::int32_t>(Number(in)))) throw std::invalid_argument("no such record");
        return c;
    }

    // Inserts a record of version 0 with the next AUTOINC value; a refused insert raises.
    static void InsertVersioned(TQUVDiskTestCursor& cursor, std::int32_t writer, std::int32_t seq) {
        cursor.BeginInsert();
        cursor.SetInt(1, writer);
        cursor.SetInt(2, seq);
        cursor.SetInt(3, 0);
        cursor.PostRecord(true);
        if (cursor.LastResult != 0) throw std::runtime_error("insert refused: " + std::to_string(cursor.LastResult));
    }

    void Disconnect() {
        cursor_.reset();
        tableSession_.reset();
        tableData_.reset();
    }

    void CloseSystemFiles() {
        lockManager_.reset();
        locksFiles_.clear();
        sessions_.reset();
    }

    std::map<std::string, Command> commands_;
    std::unique_ptr<TCrashingPageManager> db_;
    std::unique_ptr<TQUVActiveSessionsFile> sessions_;
    std::unique_ptr<TQUVDatabaseTableLockManager> lockManager_;
    std::map<std::int32_t, std::unique_ptr<TQUVTableLocksFile>> locksFiles_;
    std::vector<std::unique_ptr<TQUVDatabaseFile>> files_;
    std::vector<std::unique_ptr<TQUVDatabaseFileHold>> holds_;
    std::unique_ptr<TQUVDiskDatabaseData> tableData_;
    std::unique_ptr<TQUVDiskTestSession> tableSession_;
    std::unique_ptr<TQUVDiskTestCursor> cursor_;
};

} // namespace

int main() {
    THelper helper;
    return RunHelperLoop(helper);
}
