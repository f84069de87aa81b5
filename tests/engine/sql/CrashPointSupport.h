// Crash points of whole workloads on database files, and what the next user
// of a file finds after each ending.
//
// A workload runs once with every change to its files recorded
// (FileHistory.h); each ending is then rebuilt from the record:
//   - BeforeChange: the process ends just before a change of its files;
//   - TornChange: it ends with that change half made;
//   - PowerLoss: the power fails just before a change or a flush, and the
//     changes since the file's last flush are all lost, or some of them
//     kept in some order (the promise of QUVDiskPageManager.h);
// and FailedChange runs the work again with that access and every later one
// failing, as a device that stopped taking them: the work must stop with the
// engine's I/O error, leave nothing open, and leave its file as an ending.
//
// What the next user finds, checked after every ending:
//   0. a commit cut short (its journal beside the file) or a power loss: the
//      next open needs no repair and leaves one committed state whole, the
//      maps in step (CheckWhole); the checks below then apply to files
//      marked with no journal beside them (an older engine's), as the
//      recovery of SecondCrashPoints starts from;
//   1. the file says it needs repair exactly when the ending fell inside a
//      commit (or, for a power loss that kept some changes and lost others,
//      it may say either);
//   2. a sound file holds every finished commit and nothing more, reads
//      whole, keeps its free-space maps in step with its header and its
//      pages (the check counts the pages leaked: allocated for work that
//      never committed), and takes a further write;
//   3. a file that needs repair offers it at open; declined, it keeps
//      offering it; accepted, it is rebuilt: the rebuilt file leaks nothing,
//      keeps every table the interrupted commit did not touch as it was and,
//      in the touched ones, no row that neither the commit's start nor its
//      end holds but for BLOB values the repair reports lost, and takes a
//      further write; after a page write cut in two only that the rebuilt
//      file is sound, and when the open itself needs the damaged page, that
//      the open refuses the file as damaged;
//   4. a file a mixed power loss left may be damaged without knowing it:
//      reading it raises engine errors at worst, and a repair by hand either
//      rebuilds what it can read into a sound file or raises an engine error.
#pragma once

#include <gtest/gtest.h>

#include "TestBytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "FileFaults.h"
#include "FileHistory.h"
#include "FreeSpaceMapCheck.h"
#include "QUVCommitJournal.h"
#include "QUVDatabaseRebuild.h"
#include "QUVDiskPageManager.h"
#include "QUVPendingWork.h"
#include "QUVQuery.h"
#include "QUVTable.h"

// How a workload's files are made and opened.
struct TFileSettings {
    std::string Password{};
    std::uint8_t Algorithm = 0;
    std::int32_t PageSize = 4096;
    bool MultiUser = false;
};

enum class TEndingMode { BeforeChange, TornChange, FailedChange, PowerLoss };

inline const char* EndingModeName(TEndingMode mode) {
    switch (mode) {
    case TEndingMode::BeforeChange: return "BeforeChange";
    case TEndingMode::TornChange: return "TornChange";
    case TEndingMode::FailedChange: return "FailedChange";
    case TEndingMode::PowerLoss: return "PowerLoss";
    }
    return "?";
}

// A database component on one file with the workload's settings, and the
// statements and row changes the workloads make through it.
class TCrashDatabase {
public:
    TCrashDatabase(const std::string& path, const TFileSettings& settings) : Settings(settings), Path(path) {
        static std::int32_t made = 0;
        Database.SetDatabaseName("Crash" + std::to_string(++made));
        Database.SetDatabaseFileName(path);
        Database.Password = settings.Password;
        Database.CryptoAlgorithm = settings.Algorithm;
        Database.PageSize = settings.PageSize;
        Database.MultiUser = settings.MultiUser;
        Database.MaxConnections = 8;
        Database.SilentMode = true;
    }

    void Create() { Database.CreateDatabase(); }
    void Open() { Database.Open(); }
    void Close() { Database.Close(); }

    void Exec(const std::string& sql) {
        TQUVQuery query;
        query.SetDatabaseName(Database.DatabaseName());
        query.SQL().SetText(sql);
        query.ExecSQL();
    }
    // A table component on the open database.
    std::unique_ptr<TQUVTable> Table(const std::string& name, const std::string& index = {}) {
        auto table = std::make_unique<TQUVTable>();
        table->SetDatabaseName(Database.DatabaseName());
        table->SetTableName(name);
        if (!index.empty()) table->SetIndexName(index);
        table->Open();
        return table;
    }
    // A row of the values, BLOB fields given as bytes.
    void Insert(const std::string& table, const std::vector<std::pair<std::string, rtl::Variant>>& values) {
        auto t = Table(table);
        t->Append();
        Assign(*t, values);
        t->Post();
    }
    // Changes the row whose INTEGER field `key` (the first field of `index`) is `id`.
    void Update(const std::string& table, const std::string& index, std::int32_t id,
                const std::vector<std::pair<std::string, rtl::Variant>>& values) {
        auto t = Table(table, index);
        if (!t->FindKey({rtl::Variant(id)})) throw std::runtime_error("no row " + std::to_string(id) + " in " + table);
        t->Edit();
        Assign(*t, values);
        t->Post();
    }
    void Delete(const std::string& table, const std::string& index, std::int32_t id) {
        auto t = Table(table, index);
        if (!t->FindKey({rtl::Variant(id)})) throw std::runtime_error("no row " + std::to_string(id) + " in " + table);
        t->Delete();
    }

    // `size` bytes, compressible or not, different for every `seed`.
    static rtl::Variant Blob(std::size_t size, std::uint32_t seed, bool compressible = true) {
        rtl::VariantBytes bytes(size);
        std::uint32_t x = seed * 2654435761u + 1;
        for (std::size_t i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            bytes[i] = compressible ? static_cast<std::uint8_t>('a' + (i / 7 + seed) % 26) : static_cast<std::uint8_t>(x >> 16);
        }
        return rtl::Variant::Bytes(std::move(bytes));
    }

    TFileSettings Settings;
    std::string Path;
    TQUVDatabase Database{nullptr};

private:
    static void Assign(TQUVTable& t, const std::vector<std::pair<std::string, rtl::Variant>>& values) {
        for (const auto& [field, value] : values) {
            db::TField& f = t.FieldByName(field);
            if (value.IsNull()) f.Clear();
            else if (value.IsArray()) f.SetAsBytes(value.AsBytes());
            else f.SetAsVariant(value);
        }
    }
};

// The logical contents of a database file (ReadContents below).
using TContents = std::vector<std::string>;

// A workload: the file it starts from and the work whose endings are checked.
struct TCrashWorkload {
    std::string Name;
    TFileSettings Settings;
    // Makes the file at the path the work starts from; nothing for a work
    // that creates its file.
    std::function<void(const std::string& path, const TFileSettings& settings)> Prepare;
    std::function<void(const std::string& path, const TFileSettings& settings)> Work;
    // Endings to check in the test run, at most, a mode (two thirds of it
    // for failed accesses; 0: all); every ending when QUV_CRASH_POINTS=all.
    std::int32_t Budget = 20;
    // The error a failed access stops the work with names the failure
    // (the system's text for EIO), or is one of these.
    std::vector<std::string> OtherStops;
    // What the file must hold once the next user opened it after any exact
    // ending (every table whole under its name, say): the problem found in
    // its contents, empty when none.
    std::function<std::string(const TContents&)> Whole;
};

// The logical contents of a database file (TContents), one sorted line each: a table's
// fields ("T|field|NAME|type|size|compression"), indexes
// ("T|index|NAME|fields|options") and rows ("T|row|v1|v2|..."; a BLOB value
// as its size and a hash of its plain bytes). The scratch table of a copy or
// a restructure is named without its random digits, and so is it in the
// mark of pending work, whose token is "#" (each run draws its own).

inline std::string NormalTableName(const std::string& name) {
    // "NEW_<name>_<digits>", "COPY_<name>_<digits>": the scratch table of a
    // restructure or a copy.
    if (name.rfind("NEW_", 0) != 0 && name.rfind("COPY_", 0) != 0) return name;
    const std::size_t last = name.find_last_not_of("0123456789");
    return last == std::string::npos ? name : name.substr(0, last + 1) + "#";
}

// Whether the contents hold the mark of pending work (a copy or restructure under way).
inline bool HoldsPendingWork(const std::vector<std::string>& contents) {
    const std::string prefix = std::string(QUVPendingWorkTable) + "|";
    return std::any_of(contents.begin(), contents.end(),
                       [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
}

inline std::string ValueText(const db::TField& field) {
    if (field.IsNull()) return "NULL";
    if (field.IsBlob()) {
        const rtl::VariantBytes bytes = field.AsBytes();
        std::uint64_t hash = 1469598103934665603ull;
        for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
        return std::to_string(bytes.size()) + "#" + std::to_string(hash);
    }
    return field.AsString();
}

inline std::string RowText(const std::string& table, const db::TDataSet& t) {
    std::string line = NormalTableName(table) + "|row";
    const bool mark = table == QUVPendingWorkTable;
    for (int i = 0; i < t.FieldCount(); ++i)
        line += "|" + (mark && i == 0 ? std::string("#") : mark ? NormalTableName(ValueText(t.Fields()[i]))
                                                                : ValueText(t.Fields()[i]));
    return line;
}

// The contents of the file, read through a database component opened read
// only and silently: no repair is offered.
inline TContents ReadContents(const std::string& path, const TFileSettings& settings) {
    TCrashDatabase db(path, settings);
    db.Database.ReadOnly = true;
    db.Database.MultiUser = false;
    db.Open();
    std::vector<std::string> names;
    db.Database.GetTableNames(names);
    TContents contents;
    for (const std::string& name : names) {
        auto t = db.Table(name);
        const std::string table = NormalTableName(name);
        const TQUVAdvFieldDefs& fields = t->AdvFieldDefs();
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            const TQUVAdvFieldDef& f = fields.GetItem(i);
            contents.push_back(table + "|field|" + f.Name + "|" + std::to_string(f.DataType) + "|" +
                               std::to_string(f.Size) + "|" + std::to_string(f.BlobCompressionAlgorithm));
        }
        t->IndexDefs().Update();
        for (int i = 0; i < t->IndexDefs().Count(); ++i) {
            const db::TIndexDef& index = t->IndexDefs()[i];
            contents.push_back(table + "|index|" + index.Name + "|" + index.Fields + "|" + index.DescFields + "|" +
                               std::to_string(index.Options));
        }
        for (t->First(); !t->Eof(); t->Next()) contents.push_back(RowText(name, *t));
        t->Close();
    }
    db.Close();
    std::sort(contents.begin(), contents.end());
    return contents;
}

// The lines of `contents` that belong to `table`.
inline TContents TableLines(const TContents& contents, const std::string& table) {
    TContents lines;
    for (const std::string& line : contents)
        if (line.compare(0, table.size() + 1, table + "|") == 0) lines.push_back(line);
    return lines;
}

inline std::set<std::string> TableNames(const TContents& contents) {
    std::set<std::string> names;
    for (const std::string& line : contents) names.insert(line.substr(0, line.find('|')));
    return names;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

inline std::pair<std::int32_t, std::int32_t> HeaderStateOf(const TFileBytes& bytes) {
    if (bytes.size() < 76) return {-1, 0};
    return {bytes[42], rtl::LoadI32(bytes.data(), 38)};
}

inline void WriteFileBytes(const std::string& path, const TFileBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file an ending leaves at `path`, with the commit journal beside it as
// the ending left that (none: none).
inline void WriteEnding(const std::string& path, const TFileBytes& bytes, bool journal, const TFileBytes& journalBytes) {
    WriteFileBytes(path, bytes);
    const std::string name = TQUVCommitJournal::NameFor(path);
    std::error_code ignored;
    if (journal) WriteFileBytes(name, journalBytes);
    else std::filesystem::remove(name, ignored);
}

// Whether a journal with bytes stands beside the file.
inline bool JournalBeside(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(TQUVCommitJournal::NameFor(path), error);
    return !error && size > 0;
}

// Whether QUV_CRASH_POINTS=all asks for every ending (scripts/stress-kills.sh).
inline bool EveryEnding() {
    const char* value = std::getenv("QUV_CRASH_POINTS");
    return value && std::strcmp(value, "all") == 0;
}

// The seed of the power-loss choices: QUV_CRASH_SEED, else 1.
inline std::uint32_t CrashSeed() {
    const char* value = std::getenv("QUV_CRASH_SEED");
    return value ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : 1u;
}

// Whether a power loss before access k loses everything since the last
// flush or keeps some of it: about half each, mixed by the seed.
inline TPowerLoss PowerLossOf(std::size_t k) {
    const std::uint32_t x = (static_cast<std::uint32_t>(k) ^ CrashSeed()) * 2654435761u;
    return (x >> 16) % 2 == 0 ? TPowerLoss::AllLost : TPowerLoss::Mixed;
}

// One run of a workload with its record, and the committed states of its
// files: the contents after each commit, by file and change counter.
class TCrashReference {
public:
    TCrashReference(const std::string& path, TFileSettings settings) : History(path), settings_(std::move(settings)) {}

    TFileHistory History;

    // The committed state a file holds after `made` accesses: repair needed,
    // and the change counter.
    std::pair<bool, std::int32_t> StateAfter(std::size_t file, std::size_t made) const {
        const auto [state, counter] =
            History.HeaderAfter(file, made, HeaderStateOf(History.Files[file].Initial));
        return {state != QUVCommitStateIdle, counter};
    }
    // The number of accesses after which `file` first held commit `counter`
    // finished; none when the run never finished it.
    std::optional<std::size_t> CommitEnd(std::size_t file, std::int32_t counter) const {
        if (HeaderStateOf(History.Files[file].Initial) == std::pair<std::int32_t, std::int32_t>{QUVCommitStateIdle, counter})
            return 0;
        for (std::size_t k = 1; k <= History.Count(); ++k) {
            const auto& a = History.At(k);
            if (a.File == file && a.CommitState == QUVCommitStateIdle && a.ChangeCounter == counter) return k;
        }
        return std::nullopt;
    }
    // The committed state nearest to commit `counter` of `file`, going down
    // (step -1) or up (+1) from it, that holds no pending work: the state
    // before a copy or restructure began, or after it ended. None when the
    // run has none that way.
    const TContents* Settled(std::size_t file, std::int32_t counter, std::int32_t step, const std::string& scratch) {
        for (std::int32_t c = counter;; c += step) {
            const TContents* contents = Committed(file, c, scratch);
            if (!contents || !HoldsPendingWork(*contents)) return contents;
        }
    }

    // The contents of `file` after commit `counter`; none when it never finished.
    const TContents* Committed(std::size_t file, std::int32_t counter, const std::string& scratch) {
        const auto key = std::make_pair(file, counter);
        if (auto it = committed_.find(key); it != committed_.end()) return &it->second;
        const std::optional<std::size_t> end = CommitEnd(file, counter);
        if (!end) return nullptr;
        WriteEnding(scratch, History.Image(file, *end), false, {});
        return &(committed_[key] = ReadContents(scratch, settings_));
    }

private:
    TFileSettings settings_;
    std::map<std::pair<std::size_t, std::int32_t>, TContents> committed_;
};

// What a test instance met, printed when it ends.
struct TEndingTally {
    std::size_t Accesses = 0;
    std::int32_t Checked = 0, Repaired = 0, Mixed = 0, Failed = 0, Alike = 0, Incomplete = 0, Unopenable = 0;
    // Endings with a commit journal beside the file, which the next open played back.
    std::int32_t PlayedBack = 0;
    // Endings with a copy or restructure under way that the next open settled.
    std::int32_t Settled = 0;
    std::int64_t Leaked = 0;
    std::int32_t Compacted = 0;
};

// The checks of an ending: a fixture of its own engine context and folder.
class TCrashFixture : public TEngineFixture {
protected:
    // What an ending is expected to leave.
    struct TExpected {
        // False for a power loss that kept some changes and lost others: the
        // file may be any mix of its states.
        bool Exact = true;
        bool RepairNeeded = false;
        // Sound: the contents. Needs repair: the commit's start and end
        // (none when unknown), and whether the ending cut a page write in two.
        const TContents* Contents = nullptr;
        const TContents* Before = nullptr;
        const TContents* After = nullptr;
        bool Torn = false;
        // Sound with work under way (a copy, a restructure): the states the
        // next user's open may leave, the work undone or finished.
        std::vector<const TContents*> Settled;
    };

    // The further write after an ending: in one transaction a row with a
    // BLOB into table `journal` (made first when missing), and the first row
    // of the first other table with rows deleted. The contents it should leave.
    TContents FurtherWrite(const std::string& path, const TFileSettings& settings, const TContents& before,
                           std::int32_t id, const std::string& journal = "Journal") {
        TCrashDatabase db(path, settings);
        db.Open();
        std::vector<std::string> names;
        db.Database.GetTableNames(names);
        if (std::find(names.begin(), names.end(), journal) == names.end())
            db.Exec("CREATE TABLE " + journal + " (ID INTEGER, Note VARCHAR(40), Doc BLOB, PRIMARY KEY (ID))");
        std::sort(names.begin(), names.end());
        std::string deleted;
        db.Database.StartTransaction();
        db.Insert(journal, {{"ID", rtl::Variant(id)},
                            {"Note", rtl::Variant(std::string("after an ending"))},
                            {"Doc", TCrashDatabase::Blob(20000, static_cast<std::uint32_t>(id))}});
        for (const std::string& name : names) {
            if (name == journal) continue;
            auto t = db.Table(name);
            t->First();
            if (t->Eof()) continue;
            deleted = RowText(name, *t);
            t->Delete();
            break;
        }
        db.Database.Commit(false);
        db.Close();
        TContents expected = before;
        if (!deleted.empty()) {
            const auto it = std::find(expected.begin(), expected.end(), deleted);
            if (it != expected.end()) expected.erase(it);
        }
        if (TableLines(before, journal).empty()) {
            for (const std::string& line : TableLines(ReadContents(path, settings), journal))
                if (line.compare(0, journal.size() + 5, journal + "|row|") != 0) expected.push_back(line);
        }
        expected.push_back(journal + "|row|" + std::to_string(id) + "|after an ending|20000#" +
                           std::to_string(BlobHash(20000, static_cast<std::uint32_t>(id))));
        std::sort(expected.begin(), expected.end());
        return expected;
    }

    static std::uint64_t BlobHash(std::size_t size, std::uint32_t seed) {
        const rtl::Variant blob = TCrashDatabase::Blob(size, seed);
        std::uint64_t hash = 1469598103934665603ull;
        for (std::uint8_t b : blob.AsBytes()) hash = (hash ^ b) * 1099511628211ull;
        return hash;
    }

    // The free-space maps checked against every page the file's structures reach.
    static TMapCheck CheckMaps(const std::string& path, const TFileSettings& settings) {
        return CheckFreeSpaceMaps(path, ReferencedPages(path, settings.Password), settings.Password);
    }

    // Opens the file as the program does: a file that needs repair offers
    // it; `repair` answers. Whether it was offered.
    bool OpenAsTheProgram(const std::string& path, const TFileSettings& settings, bool repair) {
        TCrashDatabase db(path, settings);
        db.Database.SilentMode = false;
        bool offered = false;
        db.Database.OnNeedRepair = [&](TQUVDatabase&, bool& doRepair) {
            offered = true;
            doRepair = repair;
        };
        db.Open();
        db.Close();
        return offered;
    }

    // Checks the sound file: contents, work under way settled by the next
    // open that may write (into one of `settled` when given), maps, a further
    // write. Leaks found go to the tally.
    void CheckSound(const std::string& path, const TFileSettings& settings, const TContents* expected,
                    TEndingTally& tally, bool leaksAllowed = true, const std::string& journal = "Journal",
                    const std::vector<const TContents*>& settled = {}, bool whole = false) {
        TContents contents;
        ASSERT_NO_THROW(contents = ReadContents(path, settings)) << "the file reads whole";
        if (expected) {
            ASSERT_EQ(*expected, contents) << "the file holds every finished commit and nothing more";
        }
        const bool pending = HoldsPendingWork(contents);
        if (pending || (whole && whole_)) {
            tally.Settled += pending;
            ASSERT_NO_THROW(OpenAsTheProgram(path, settings, false)) << "the open that settles the work";
            ASSERT_NO_THROW(contents = ReadContents(path, settings)) << "the settled file reads whole";
            // A file a power loss mixed may hold marks made of other pages, which nobody can trust.
            if (whole || !settled.empty()) {
                ASSERT_FALSE(HoldsPendingWork(contents)) << "the open settles the work under way:\n"
                                                         << JoinLines(contents);
            }
            if (!settled.empty()) {
                ASSERT_TRUE(std::any_of(settled.begin(), settled.end(),
                                        [&](const TContents* state) { return state && *state == contents; }))
                    << "the work under way is undone or finished, every table whole:\n"
                    << JoinLines(contents) << "\nstate before the work:\n"
                    << (settled[0] ? JoinLines(*settled[0]) : "none");
            }
            if (whole && whole_) {
                const std::string problem = whole_(contents);
                ASSERT_EQ("", problem) << "what the next user of the file finds";
            }
        }
        const TMapCheck before = CheckMaps(path, settings);
        ASSERT_TRUE(before.Problems.empty()) << before.Describe();
        if (!leaksAllowed) {
            ASSERT_TRUE(before.Leaked.empty()) << before.Describe();
        }
        tally.Leaked += static_cast<std::int64_t>(before.Leaked.size());
        if (!before.Leaked.empty() && tally.Compacted == 0) CheckCompactionReclaims(path, settings, contents, tally);
        TContents written;
        ASSERT_NO_THROW(written = FurtherWrite(path, settings, contents, ++journal_, journal))
            << "the file takes a further write";
        EXPECT_EQ(written, ReadContents(path, settings)) << "the further write";
        const TMapCheck after = CheckMaps(path, settings);
        ASSERT_TRUE(after.Problems.empty()) << after.Describe();
        EXPECT_LE(after.Leaked.size(), before.Leaked.size()) << "the further write leaked pages";
        EXPECT_EQ(listed_, ListedDatabaseCount()) << "a file stays open";
    }

    // Compaction of a copy of a file with leaked pages leaves none, and the same contents.
    void CheckCompactionReclaims(const std::string& path, const TFileSettings& settings, const TContents& contents,
                                 TEndingTally& tally) {
        const std::string copy = Folder.Path("compacted.quv");
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        TCrashDatabase db(copy, settings);
        ASSERT_NO_THROW(db.Database.CompactDatabase());
        const TMapCheck maps = CheckMaps(copy, settings);
        EXPECT_TRUE(maps.Problems.empty() && maps.Leaked.empty()) << "compaction reclaims leaked pages: " << maps.Describe();
        EXPECT_EQ(contents, ReadContents(copy, settings));
        ++tally.Compacted;
    }

    // A file that needs repair: offered at open, declined (still offered
    // after), then accepted; the rebuilt file is checked. A page write cut in
    // two leaves a damaged page; when the open itself needs that page (the
    // table list of an encrypted file, say), the open refuses the file as
    // damaged, and so does a repair by hand, or it rebuilds a sound file.
    void CheckRepair(const std::string& path, const TFileSettings& settings, const TExpected& expected,
                     TEndingTally& tally) {
        bool offered = false;
        if (expected.Torn) {
            try {
                offered = OpenAsTheProgram(path, settings, false);
            } catch (const EQUVException& e) {
                ASSERT_EQ(TQUVErrorKind::Damaged, e.Kind()) << e.what();
                ++tally.Unopenable;
                RepairByHand(path, settings, tally);
                return;
            }
        } else {
            ASSERT_NO_THROW(offered = OpenAsTheProgram(path, settings, false)) << "a declined repair";
        }
        ASSERT_TRUE(offered) << "the repair is offered";
        Dialogs->Calls.clear();
        ASSERT_NO_THROW(offered = OpenAsTheProgram(path, settings, true)) << "the repair";
        ASSERT_TRUE(offered) << "a declined repair is offered again";
        SCOPED_TRACE("the repair said: " + JoinLines(Dialogs->Calls));
        CheckRepaired(path, settings, expected, tally);
    }

    void CheckRepaired(const std::string& path, const TFileSettings& settings, const TExpected& expected,
                       TEndingTally& tally) {
        ++tally.Repaired;
        ASSERT_EQ(QUVCommitStateIdle, HeaderStateOf(ReadFileBytes(path)).first) << "the rebuilt file is sound";
        TContents contents;
        ASSERT_NO_THROW(contents = ReadContents(path, settings)) << "the rebuilt file reads whole";
        if (expected.Before) ExpectMadeOf(contents, expected, JoinLines(Dialogs->Calls));
        // The rebuilt file leaks nothing. A file a power loss mixed may hold a
        // table of that name made of pages of an earlier one: the further
        // write goes to a table of its own.
        CheckSound(path, settings, &contents, tally, false, expected.Exact ? "Journal" : "AfterPowerLoss", {},
                   expected.Exact && !expected.Torn);
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            if (entry.path().extension() == ".bak") std::filesystem::remove(entry.path(), ignored);
    }

    // Whether the row line `line` is `row` with some of its BLOB values Null.
    static bool LostBlobsOnly(const std::string& line, const std::string& row) {
        auto split = [](const std::string& text) {
            std::vector<std::string> fields;
            std::size_t start = 0;
            for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
                fields.push_back(text.substr(start, bar - start));
            fields.push_back(text.substr(start));
            return fields;
        };
        const std::vector<std::string> a = split(line), b = split(row);
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == b[i]) continue;
            const std::size_t hash = b[i].find('#');
            const bool blob = hash != std::string::npos && hash > 0 &&
                              b[i].find_first_not_of("0123456789#") == std::string::npos;
            if (a[i] != "NULL" || !blob) return false;
        }
        return true;
    }

    // The rebuilt contents: tables the interrupted commit left alone as they
    // were; the others made of rows of its start or its end, some of whose
    // BLOB values may be lost where the repair said so: a value rewritten in
    // place on a page of several values cannot survive every ending.
    static void ExpectMadeOf(const TContents& contents, const TExpected& expected, const std::string& repairText) {
        const TContents none;
        const TContents& before = *expected.Before;
        const TContents& after = expected.After ? *expected.After : before;
        for (const std::string& table : TableNames(contents)) {
            const TContents lines = TableLines(contents, table), was = TableLines(before, table),
                            is = TableLines(after, table);
            if (was.empty() && is.empty()) {
                ADD_FAILURE() << "the rebuilt file holds table " << table << " that neither state holds";
                continue;
            }
            if (was == is) {
                EXPECT_EQ(was, lines) << "table " << table << ", which the interrupted commit left alone";
                continue;
            }
            if (expected.Torn) continue;
            for (const std::string& line : lines) {
                if (std::binary_search(was.begin(), was.end(), line) || std::binary_search(is.begin(), is.end(), line))
                    continue;
                // A row of either state whose BLOB values the repair reported lost.
                const bool reported = repairText.find("was copied with Null value") != std::string::npos;
                const auto lost = [&](const TContents& rows) {
                    return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return LostBlobsOnly(line, row); });
                };
                if (!reported || (!lost(was) && !lost(is)))
                    ADD_FAILURE() << "the rebuilt file holds " << line << ", which neither state holds";
            }
        }
        for (const std::string& table : TableNames(before))
            if (TableLines(before, table) == TableLines(after, table) && TableLines(contents, table).empty())
                ADD_FAILURE() << "the rebuilt file lost table " << table << ", which the interrupted commit left alone";
    }

    // A file that a mixed power loss left: read it (engine errors at most),
    // then repair it by hand (an engine error, or a sound file).
    void CheckMixed(const std::string& path, const TFileSettings& settings, TEndingTally& tally) {
        ++tally.Mixed;
        try {
            ReadContents(path, settings);
        } catch (const rtl::Exception&) {
            // A damaged file may refuse to be read, with an engine error.
        }
        RepairByHand(path, settings, tally);
    }

    // A repair asked for by hand of a file that may be damaged: it raises
    // an engine error, gives up, or rebuilds a sound file.
    void RepairByHand(const std::string& path, const TFileSettings& settings, TEndingTally& tally) {
        TQUVRepairReport report;
        {
            TCrashDatabase db(path, settings);
            try {
                report = TQUVDatabaseRebuild().Repair(db.Database);
            } catch (const rtl::Exception&) {
                EXPECT_EQ(listed_, ListedDatabaseCount()) << "a failed repair leaves a file open";
                return;
            }
        }
        if (!report.Replaced) return;
        TExpected unknown;
        unknown.Exact = false;
        CheckRepaired(path, settings, unknown, tally);
    }

    // Every check of one ending, whose file is at `path`.
    void CheckEnding(const std::string& path, const TFileSettings& settings, const TExpected& expected,
                     TEndingTally& tally) {
        ++tally.Checked;
        if (!expected.Exact) {
            CheckMixed(path, settings, tally);
            return;
        }
        const bool repair = HeaderStateOf(ReadFileBytes(path)).first != QUVCommitStateIdle;
        ASSERT_EQ(expected.RepairNeeded, repair) << "the file says it needs repair";
        if (repair) {
            CheckRepair(path, settings, expected, tally);
            return;
        }
        ASSERT_NE(nullptr, expected.Contents) << "the file counts a commit that the run never finished";
        CheckSound(path, settings, expected.Contents, tally, true, "Journal", expected.Settled, true);
    }

    // A file that the ending left before its creation finished: opening it
    // (a repair accepted) fails with an engine error or finds a sound file.
    void CheckIncomplete(const std::string& path, const TFileSettings& settings, TEndingTally& tally) {
        ++tally.Incomplete;
        bool opened = false;
        try {
            OpenAsTheProgram(path, settings, true);
            opened = true;
        } catch (const rtl::Exception&) {
            // A file that is not a database yet is refused.
        }
        EXPECT_EQ(listed_, ListedDatabaseCount()) << "a refused file stays open";
        if (opened) CheckSound(path, settings, nullptr, tally);
    }

    // An ending with a commit journal beside the file, or one that a power
    // loss mixed: the next open plays the journal back, offering no repair,
    // mends maps the loss left out of step, and the file holds one committed
    // state whole with its maps in step, of the commits from
    // `first` to `last` (change counters), the work under way settled by
    // that open: the commit cut short is all there or not at all.
    void CheckWhole(const std::string& path, const TFileSettings& settings, TCrashReference& reference,
                    std::size_t file, std::int32_t first, std::int32_t last, TEndingTally& tally) {
        ++tally.Checked;
        tally.PlayedBack += JournalBeside(path);
        bool offered = true;
        ASSERT_NO_THROW(offered = OpenAsTheProgram(path, settings, false)) << "the next open";
        ASSERT_FALSE(offered) << "a commit cut short, or a power cut, needs no repair";
        ASSERT_FALSE(JournalBeside(path)) << "the open lets go of the journal";
        TContents contents;
        ASSERT_NO_THROW(contents = ReadContents(path, settings)) << "the file reads whole";
        const std::string scratch = Folder.Path("state.quv");
        const TContents* found = nullptr;
        std::string states;
        for (std::int32_t c = std::max(first, 1); c <= last && !found; ++c) {
            std::vector<const TContents*> candidates;
            try {
                candidates = {reference.Committed(file, c, scratch), reference.Settled(file, c, -1, scratch),
                              reference.Settled(file, c, 1, scratch)};
            } catch (const rtl::Exception&) {
                continue;  // a state of a file not made whole yet
            }
            for (const TContents* state : candidates) {
                if (state && *state == contents) found = state;
                if (state && states.empty()) states = JoinLines(*state);
            }
        }
        ASSERT_NE(nullptr, found) << "the file holds no committed state whole (commits " << first << " to " << last
                                  << "):\n" << JoinLines(contents) << "\nthe first of them:\n" << states;
        CheckSound(path, settings, found, tally, true, "Journal", {}, true);
    }

    // What an exact ending leaves in file `file` of the reference after `made` accesses.
    TExpected ExpectedOf(TCrashReference& reference, std::size_t file, std::size_t made, bool torn) {
        TExpected expected;
        expected.Torn = torn;
        const auto [repair, counter] = reference.StateAfter(file, made);
        expected.RepairNeeded = repair;
        const std::string scratch = Folder.Path("state.quv");
        if (!repair) {
            expected.Contents = reference.Committed(file, counter, scratch);
            if (expected.Contents && HoldsPendingWork(*expected.Contents))
                expected.Settled = {reference.Settled(file, counter, -1, scratch),
                                    reference.Settled(file, counter, 1, scratch)};
        } else {
            expected.Before = reference.Committed(file, counter, scratch);
            expected.After = reference.Committed(file, counter + 1, scratch);
            // The repair settles work under way in the rebuilt file as an open would.
            if ((expected.Before && HoldsPendingWork(*expected.Before)) ||
                (expected.After && HoldsPendingWork(*expected.After))) {
                expected.Before = reference.Settled(file, counter, -1, scratch);
                expected.After = reference.Settled(file, counter + 1, 1, scratch);
            }
        }
        return expected;
    }

    // Whether `file` of the reference was made by the run and had not
    // finished its first commit after `made` accesses.
    static bool Incomplete(const TCrashReference& reference, std::size_t file, std::size_t made) {
        if (reference.History.Files[file].Initial.size() >= TQUVDatabaseFileHeader::Size) return false;
        const std::optional<std::size_t> created = reference.CommitEnd(file, 1);
        return !created || *created > made;
    }

    // The accesses whose endings of `mode` this instance checks: every
    // `stride`th from `offset` so that at most `budget` are left (every one
    // when QUV_CRASH_POINTS=all). k = Count() + 1 is the ending after the run.
    static std::vector<std::size_t> EndingsOf(const TFileHistory& history, TEndingMode mode, std::int32_t budget,
                                              std::int32_t offset) {
        std::vector<std::size_t> all;
        for (std::size_t k = 1; k <= history.Count() + 1; ++k) {
            const bool after = k > history.Count();
            const bool flush = !after && !history.IsChange(k);
            if (mode == TEndingMode::BeforeChange && flush) continue;
            if (mode == TEndingMode::TornChange && (flush || after)) continue;
            if (mode == TEndingMode::FailedChange && after) continue;
            all.push_back(k);
        }
        if (const char* only = std::getenv("QUV_CRASH_AT")) {
            const auto k = static_cast<std::size_t>(std::strtoul(only, nullptr, 10));
            return std::find(all.begin(), all.end(), k) == all.end() ? std::vector<std::size_t>{} : std::vector<std::size_t>{k};
        }
        // A failed access runs the work again up to it: fewer of those.
        if (mode == TEndingMode::FailedChange) budget = (2 * budget + 2) / 3;
        if (EveryEnding() || budget <= 0 || all.size() <= static_cast<std::size_t>(budget)) return all;
        const std::size_t stride = (all.size() + static_cast<std::size_t>(budget) - 1) / static_cast<std::size_t>(budget);
        std::vector<std::size_t> chosen;
        for (std::size_t i = static_cast<std::size_t>(offset) % stride; i < all.size(); i += stride) chosen.push_back(all[i]);
        // The file the run leaves (a rebuilt one, say) is always among them.
        if (mode == TEndingMode::BeforeChange && chosen.back() != all.back()) chosen.push_back(all.back());
        return chosen;
    }

    // Runs the work of `workload` on `path` (a copy of `base`) with access k
    // and every later one failing. The work must stop with an engine error
    // that the failed access caused, and leave nothing open.
    void RunFailing(const TCrashWorkload& workload, const std::string& base, const std::string& path,
                    std::size_t k) {
        CopyOrRemove(base, path);
        TFileFault fault(static_cast<std::int64_t>(k),
                         {TQUVFileAccessKind::Write, TQUVFileAccessKind::SetSize, TQUVFileAccessKind::Flush});
        std::string stopped;
        {
            TFileIOScope scope(fault);
            try {
                workload.Work(path, workload.Settings);
            } catch (const std::exception& e) {
                stopped = e.what();
            }
        }
        ASSERT_GE(fault.Seen(), static_cast<std::int64_t>(k)) << "the work never came to access " << k;
        EXPECT_NE("", stopped) << "the work went on as if the failed access had been made";
        const bool named = stopped.find(std::strerror(EIO)) != std::string::npos ||
                           std::any_of(workload.OtherStops.begin(), workload.OtherStops.end(),
                                       [&](const std::string& text) { return stopped.find(text) != std::string::npos; });
        EXPECT_TRUE(named) << "the work stopped without the failure's own error: \"" << stopped << "\"";
        EXPECT_EQ(listed_, ListedDatabaseCount()) << "a file stays open after the failure";
    }

    static void CopyOrRemove(const std::string& from, const std::string& to) {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        std::filesystem::remove(TQUVCommitJournal::NameFor(to), ignored);
        if (std::filesystem::exists(from)) std::filesystem::copy_file(from, to);
    }

    // Runs the workload once with its record and checks the endings of
    // `mode` that fall to this instance (`offset` picks among them).
    void CheckEndings(const TCrashWorkload& workload, TEndingMode mode, std::int32_t offset, TEndingTally& tally) {
        const std::string base = Folder.Path("base.quv");
        CopyOrRemove("", base);
        if (workload.Prepare) workload.Prepare(base, workload.Settings);
        TCrashReference reference = Record(workload, base, Folder.Path("work.quv"));
        CheckRecordedEndings(workload, base, reference, mode, offset, tally, nullptr);
    }

    // The workload's work on a copy of `base` at `path`, with its record.
    static TCrashReference Record(const TCrashWorkload& workload, const std::string& base, const std::string& path) {
        CopyOrRemove(base, path);
        TCrashReference reference(path, workload.Settings);
        {
            TFileIOScope scope(reference.History);
            workload.Work(path, workload.Settings);
        }
        reference.History.Finish();
        return reference;
    }

    // Checks the endings of `mode` of a recorded run of the workload's work
    // on `base`. `interrupted`: what the file the run started from needs
    // when it needs repair (the commit its own ending cut short).
    void CheckRecordedEndings(const TCrashWorkload& workload, const std::string& base, TCrashReference& reference,
                              TEndingMode mode, std::int32_t offset, TEndingTally& tally,
                              const TExpected* interrupted) {
        const std::string ending = Folder.Path("ending.quv");
        const TFileHistory& history = reference.History;
        whole_ = workload.Whole;
        tally.Accesses = history.Count();
        std::set<std::string> seen;
        for (std::size_t k : EndingsOf(history, mode, workload.Budget, offset)) {
            SCOPED_TRACE(std::string(EndingModeName(mode)) + " ending at access " + std::to_string(k) + " of " +
                         std::to_string(history.Count()) + " of workload " + workload.Name);
            const bool torn = mode == TEndingMode::TornChange;
            std::int64_t file = history.WatchedAt(k);
            std::size_t made = k - 1;
            bool exact = true;
            TFileBytes bytes, journalBytes;
            bool journal = false;
            if (mode == TEndingMode::FailedChange) {
                RunFailing(workload, base, ending, k);
                if (HasFatalFailure()) return;
                ++tally.Failed;
            } else {
                TFileHistory::TEnding e =
                    mode == TEndingMode::PowerLoss
                        ? history.PowerLossEnding(k, PowerLossOf(k), CrashSeed() * 7919u + static_cast<std::uint32_t>(k))
                        : history.ProcessEnding(k, torn);
                file = e.File;
                made = e.Made;
                exact = e.Exact || torn;
                bytes = std::move(e.Bytes);
                journal = e.JournalFile >= 0;
                journalBytes = std::move(e.JournalBytes);
            }
            if (file < 0) continue;
            const auto f = static_cast<std::size_t>(file);
            const bool incomplete = Incomplete(reference, f, made);
            TExpected expected;
            expected.Exact = exact;
            if (exact && !incomplete) expected = ExpectedOf(reference, f, made, torn);
            if (interrupted && f == 0 && expected.RepairNeeded && !expected.Before) {
                expected.Before = interrupted->Before;
                expected.After = interrupted->After;
            }
            if (mode != TEndingMode::FailedChange) {
                // Endings that leave the same bytes with the same expectations are checked once.
                std::uint64_t hash = 1469598103934665603ull;
                for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
                for (std::uint8_t b : journalBytes) hash = (hash ^ b) * 1099511628211ull;
                std::ostringstream key;
                key << hash << ' ' << exact << incomplete << expected.RepairNeeded << expected.Torn << ' '
                    << expected.Contents << ' ' << expected.Before << ' ' << expected.After;
                if (!seen.insert(key.str()).second) {
                    ++tally.Alike;
                    continue;
                }
                WriteEnding(ending, bytes, journal, journalBytes);
            }
            // A file that starts marked with no journal (an older engine's)
            // is repaired as before: its endings are checked as they were.
            const bool legacy = interrupted && f == 0;
            if (incomplete) {
                CheckIncomplete(ending, workload.Settings, tally);
            } else if (!legacy && (!exact || JournalBeside(ending))) {
                // A commit under way: the one after the last finished one
                // (or, where its journal still stands, that one itself).
                // A power loss may also lose commits since the last flush.
                const std::int32_t at = reference.StateAfter(f, k - 1).second;
                const std::int32_t flushed = reference.StateAfter(f, made).second;
                CheckWhole(ending, workload.Settings, reference, f, std::min(at, flushed) - 1, at + 1, tally);
            } else {
                CheckEnding(ending, workload.Settings, expected, tally);
            }
            if (HasFatalFailure()) {
                KeepFile(ending, workload.Name + "-" + EndingModeName(mode) + "-" + std::to_string(k));
                return;
            }
        }
    }

    // Keeps a failing ending's file in the temporary folder and says where.
    static void KeepFile(const std::string& path, const std::string& name) {
        const std::string kept = os::TemporaryFolder() + "/quv-crash-" + name + ".quv";
        std::error_code ignored;
        std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ignored);
        std::cout << "[ kept      ] the file the ending left, as checked: " << kept << std::endl;
    }

    static void Report(const std::string& what, const TEndingTally& t) {
        std::cout << "[ crashes   ] " << what << ": " << t.Checked + t.Incomplete << " endings checked of "
                  << t.Accesses << " accesses (" << t.Alike << " more alike), " << t.PlayedBack
                  << " with a journal played back, all before or after exactly with maps in step; " << t.Repaired << " repaired, "
                  << t.Mixed << " mixed by a power loss, " << t.Unopenable << " that a torn page kept from opening, "
                  << t.Incomplete << " before the file was made, " << t.Settled << " with work under way settled, "
                  << t.Failed << " by a failed access; " << t.Leaked << " pages leaked in all, reported by the check"
                  << (t.Compacted ? ", reclaimed by compaction" : "") << std::endl;
    }

    std::int32_t journal_ = 900000;
    // The check of what the next user finds, of the workload being checked.
    std::function<std::string(const TContents&)> whole_;
    // The database data the engine context keeps ("MEMORY", "TEMP").
    const std::size_t listed_ = ListedDatabaseCount();
};
