// A process ended at every change a fixed workload makes to its database
// file, once just before the change and once with the change half made, and
// a process whose changes fail with an I/O error from every change on (it
// must stop with the engine's I/O error). The
// workload inserts, updates and deletes records, grows and shrinks BLOB
// values, grows the file and frees its tail, and rolls a transaction back.
// After each ending the file is opened as the next user would: it reports
// that it needs repair exactly when the process ended inside a commit, and
// otherwise holds every finished commit and nothing more, reads whole, keeps
// its free-space maps in step with its header and its pages, and takes a
// further write.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileFaults.h"
#include "FreeSpaceMapCheck.h"
#include "QUVBTree.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskPageManager.h"
#include "QUVDiskTestCursor.h"
#include "QUVFreeSpaceManager.h"
#include "TableDefinitions.h"
#include "TempDir.h"
#include "TestBytes.h"

namespace {

enum : std::int32_t { IdField, NameField, DataField };

struct TValue {
    std::string Name;
    std::vector<std::uint8_t> Data;  // empty: Null

    bool operator==(const TValue&) const = default;
};
using TContents = std::map<std::int32_t, TValue>;

void PrintTo(const TValue& value, std::ostream* os) {
    *os << value.Name.size() << "-character name, " << value.Data.size() << " bytes";
}

std::string NameOf(std::int32_t id, char fill = 'n') { return std::string(120, fill) + std::to_string(id); }

TQUVDatabaseFileHeader HeaderOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t bytes[TQUVDatabaseFileHeader::Size] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    TQUVDatabaseFileHeader header;
    header.Load(bytes);
    return header;
}

// A multi-user connection to the table "Work" and what its committed
// transactions should have left in it.
class TWork {
public:
    explicit TWork(const std::string& path) {
        data_.DatabaseFileName = path;
        session_.SetConnected(true);
        RepairNeeded = session_.RepairNeeded;
        if (RepairNeeded) return;
        cursor_.OpenTable(nullptr, nullptr, nullptr);
        cursor_.SetIndexName("PK");
    }

    void Begin() {
        session_.StartTransaction();
        pending_ = Committed;
    }
    void Commit() {
        session_.Commit(false);
        Committed = pending_;
    }
    void Rollback() { session_.Rollback(); }

    void Insert(std::int32_t id, const std::string& name, std::size_t blobSize = 0) {
        cursor_.BeginInsert();
        cursor_.SetInt(IdField, id);
        cursor_.SetText(NameField, name);
        const auto data = TextBytes(blobSize, static_cast<std::uint32_t>(id));
        if (blobSize > 0) cursor_.WriteBlob(DataField, data);
        cursor_.PostRecord(true);
        Expect(0, "insert", id);
        pending_[id] = {name, data};
    }
    void Update(std::int32_t id, std::optional<std::string> name, std::optional<std::size_t> blobSize) {
        Find(id);
        cursor_.BeginEdit();
        Expect(0, "edit", id);
        if (name) cursor_.SetText(NameField, pending_[id].Name = *name);
        if (blobSize) {
            pending_[id].Data = TextBytes(*blobSize, static_cast<std::uint32_t>(id + 1000));
            cursor_.WriteBlob(DataField, pending_[id].Data);
        }
        cursor_.PostRecord(false);
        Expect(0, "update", id);
    }
    void Remove(std::int32_t id) {
        Find(id);
        cursor_.DeleteRecord();
        Expect(0, "delete", id);
        pending_.erase(id);
    }

    TContents Read() {
        TContents contents;
        cursor_.SetToBegin();
        while (cursor_.GetRecord(QUVNavigateNext) == QUVRecordFound) {
            const auto data = cursor_.ReadBlob(DataField);
            contents[cursor_.Int(IdField).value_or(-1)] = {cursor_.Text(NameField),
                                                           data.value_or(std::vector<std::uint8_t>{})};
        }
        return contents;
    }

    bool RepairNeeded = false;
    TContents Committed;

private:
    void Find(std::int32_t id) {
        if (!cursor_.FindInt(IdField, id, QUVConditionEqual))
            throw std::runtime_error("record " + std::to_string(id) + " is missing");
    }
    void Expect(std::int32_t result, const char* what, std::int32_t id) const {
        if (cursor_.LastResult != result)
            throw std::runtime_error(std::string(what) + " of " + std::to_string(id) + " gave " +
                                     std::to_string(cursor_.LastResult));
    }

    TQUVDiskDatabaseData data_;
    TQUVDiskTestSession session_{data_, true};
    TQUVDiskTestCursor cursor_{session_, "Work"};
    TContents pending_;
};

// The workload: one transaction a step.
struct TStep {
    const char* What;
    std::function<void(TWork&)> Apply;
    bool RolledBack = false;
};

const std::vector<TStep>& Workload() {
    static const std::vector<TStep> steps = {
        {"insert twelve records", [](TWork& w) { for (std::int32_t id = 1; id <= 12; ++id) w.Insert(id, NameOf(id)); }},
        {"insert a record with a BLOB of 30 KB", [](TWork& w) { w.Insert(13, NameOf(13), 30000); }},
        {"rename one record, give another a BLOB",
         [](TWork& w) {
             w.Update(3, NameOf(3, 'r'), std::nullopt);
             w.Update(5, std::nullopt, 5000);
         }},
        {"grow a BLOB to 90 KB", [](TWork& w) { w.Update(13, std::nullopt, 90000); }},
        {"delete four records", [](TWork& w) { for (std::int32_t id : {2, 4, 6, 8}) w.Remove(id); }},
        {"insert forty records",
         [](TWork& w) { for (std::int32_t id = 20; id < 60; ++id) w.Insert(id, NameOf(id, 'm')); }},
        {"insert records with BLOBs, then roll back",
         [](TWork& w) { for (std::int32_t id = 60; id < 66; ++id) w.Insert(id, NameOf(id), 9000); },
         true},
        {"shrink a BLOB to 200 bytes", [](TWork& w) { w.Update(13, std::nullopt, 200); }},
        {"delete forty records", [](TWork& w) { for (std::int32_t id = 20; id < 60; ++id) w.Remove(id); }},
        {"delete the BLOB records", [](TWork& w) { for (std::int32_t id : {5, 13}) w.Remove(id); }},
        {"insert records with BLOBs again",
         [](TWork& w) { for (std::int32_t id = 100; id < 106; ++id) w.Insert(id, NameOf(id, 'q'), 3000); }},
    };
    return steps;
}

// Runs the whole workload; `afterStep` sees each step's committed contents.
void RunWorkload(const std::string& path, const std::function<void(TWork&)>& afterStep = {}) {
    TWork work(path);
    work.Committed = work.Read();
    for (const TStep& step : Workload()) {
        work.Begin();
        step.Apply(work);
        if (step.RolledBack) work.Rollback();
        else work.Commit();
        if (afterStep) afterStep(work);
    }
}

// Runs `work` in a child process that ends at its change `n`, or whose
// change `n` fails: then the work must stop with the engine's I/O error,
// which the child reports by ending as a crash would.
void EndAt(std::int64_t n, TCrashMode mode, const std::function<void()>& work) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TFileFault fault(n, mode);
        QUVSetFileIO(&fault);
        try {
            work();
        } catch (const EQUVException& e) {
            if (mode == TCrashMode::FailedChange && e.Kind() == TQUVErrorKind::IO) ::_exit(QUVCrashExitCode);
            std::cerr << "the work failed: " << e.what() << std::endl;
            ::_exit(3);
        } catch (const std::exception& e) {
            std::cerr << "the work failed: " << e.what() << std::endl;
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == QUVCrashExitCode)
        << "the work ended otherwise (status " << status << ")";
}

struct TCrashShard {
    TCrashMode Mode;
    std::int32_t Shard;
};

constexpr std::int32_t Shards = 4;

void PrintTo(const TCrashShard& s, std::ostream* os) {
    PrintTo(s.Mode, os);
    *os << s.Shard;
}

class CrashPoints : public ::testing::TestWithParam<TCrashShard> {
protected:
    CrashPoints() {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "NAME", adtString, 150);
        AddField(fields, "DATA", adtBlob);
        TQUVIndexDefs indexes;
        AddIndex(indexes, "PK", "ID", true);
        AddIndex(indexes, "ByName", "NAME");
        CreateDatabaseWithTable(base, 4, "Work", fields, indexes);
    }

    // The workload once through, logging its changes and the contents of
    // the table after each commit by the header's change counter.
    void Reference() {
        std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
        snapshots[HeaderOf(path).ChangeCounter] = {};
        TFileIOScope scope(log);
        RunWorkload(path, [&](TWork& work) {
            ASSERT_EQ(work.Committed, work.Read()) << "the writer reads back what it committed";
            snapshots[HeaderOf(path).ChangeCounter] = work.Committed;
        });
    }

    // What the file holds when a process ends at change `n`: whether it says
    // it needs repair, and its change counter otherwise.
    std::pair<bool, std::int32_t> Expected(std::int64_t n) const {
        const TQUVDatabaseFileHeader start = HeaderOf(base);
        bool repair = start.CommitState != QUVCommitStateIdle;
        std::int32_t counter = start.ChangeCounter;
        // A header write lies within one sector, so a torn one is not made at all.
        for (std::int64_t i = 0; i + 1 < n; ++i) {
            const TFileChange& change = log.Changes[static_cast<std::size_t>(i)];
            if (change.CommitState < 0) continue;
            repair = change.CommitState != QUVCommitStateIdle;
            counter = change.ChangeCounter;
        }
        return {repair, counter};
    }

    void CrashAt(std::int64_t n, TCrashMode mode) {
        std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
        EndAt(n, mode, [&] { RunWorkload(path); });
    }

    // Opens the file after the crash and checks all that is said at the top.
    // A writer whose changes fail from change n on leaves what a crash just
    // before it leaves.
    void CheckAfterCrash(std::int64_t n) {
        const auto [repairExpected, counterExpected] = Expected(n);
        TContents contents;
        {
            TWork work(path);
            ASSERT_EQ(repairExpected, work.RepairNeeded) << "repair needed";
            if (work.RepairNeeded) {
                ++repaired;
                return;
            }
            ASSERT_EQ(counterExpected, HeaderOf(path).ChangeCounter);
            const auto snapshot = snapshots.find(counterExpected);
            ASSERT_NE(snapshots.end(), snapshot) << "a commit counted that no step finished";
            contents = work.Read();
            ASSERT_EQ(snapshot->second, contents) << "the file holds every finished commit and nothing more";
        }
        const TMapCheck before = CheckFreeSpaceMaps(path, ReferencedPages(path, ""));
        ASSERT_TRUE(before.Problems.empty()) << before.Describe();
        leaked += static_cast<std::int64_t>(before.Leaked.size());
        {
            TWork work(path);
            work.Committed = contents;
            work.Begin();
            work.Insert(1000, NameOf(1000, 'z'), 20000);
            if (!contents.empty()) work.Update(contents.begin()->first, NameOf(1, 'y'), 4000);
            work.Commit();
            ASSERT_EQ(work.Committed, work.Read());
        }
        const TMapCheck after = CheckFreeSpaceMaps(path, ReferencedPages(path, ""));
        ASSERT_TRUE(after.Problems.empty()) << after.Describe();
        EXPECT_LE(after.Leaked.size(), before.Leaked.size()) << "the further write leaked pages";
    }

    TTempDir dir;
    std::string base = dir.Path("base.quv");
    std::string path = dir.Path("crashed.quv");
    TFileChangeLog log;
    std::map<std::int32_t, TContents> snapshots;
    std::int32_t repaired = 0;
    std::int64_t leaked = 0;
};

TEST_P(CrashPoints, EveryEndingLeavesEveryFinishedCommitOrAFileThatNeedsRepair) {
    Reference();
    ASSERT_FALSE(HasFatalFailure());
    // Without an ending the file is whole, and every page in use is referenced.
    const TMapCheck clean = CheckFreeSpaceMaps(path, ReferencedPages(path, ""));
    EXPECT_TRUE(clean.Problems.empty() && clean.Leaked.empty()) << clean.Describe();
    // The workload grows the file and cuts it back.
    std::int32_t growths = 0, cuts = 0;
    std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(base));
    for (const TFileChange& change : log.Changes) {
        if (change.Kind != TQUVFileAccessKind::SetSize) continue;
        ++(change.Position > size ? growths : cuts);
        size = change.Position;
    }
    EXPECT_GT(growths, 2);
    EXPECT_GT(cuts, 0);

    const auto [mode, shard] = GetParam();
    const auto changes = static_cast<std::int64_t>(log.Changes.size());
    std::int32_t points = 0;
    for (std::int64_t n = 1 + shard; n <= changes; n += Shards) {
        SCOPED_TRACE("ended at change " + std::to_string(n) + " of " + std::to_string(changes));
        CrashAt(n, mode);
        if (!HasFatalFailure()) CheckAfterCrash(n);
        if (HasFatalFailure()) return;
        ++points;
    }
    std::cout << "[ crashes   ] " << points << " endings of " << changes << " changes (the file grew " << growths
              << " times and was cut " << cuts << " times): " << repaired << " needed repair, " << leaked
              << " pages leaked in all" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Endings, CrashPoints,
                         ::testing::Values(TCrashShard{TCrashMode::BeforeChange, 0},
                                           TCrashShard{TCrashMode::BeforeChange, 1},
                                           TCrashShard{TCrashMode::BeforeChange, 2},
                                           TCrashShard{TCrashMode::BeforeChange, 3},
                                           TCrashShard{TCrashMode::TornChange, 0},
                                           TCrashShard{TCrashMode::TornChange, 1},
                                           TCrashShard{TCrashMode::TornChange, 2},
                                           TCrashShard{TCrashMode::TornChange, 3},
                                           TCrashShard{TCrashMode::FailedChange, 0},
                                           TCrashShard{TCrashMode::FailedChange, 1},
                                           TCrashShard{TCrashMode::FailedChange, 2},
                                           TCrashShard{TCrashMode::FailedChange, 3}),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// The free-space maps alone, on 64-byte pages of one page an extent: a PFS
// page every 192 pages and an EAM page every 96, the one that falls on a PFS
// page moving to the page after it. Allocations and releases grow the file
// across both kinds of map page, cut it back across them and grow it again,
// one page at a time and then in one run.
class MapCrashPoints : public ::testing::TestWithParam<TCrashMode> {
protected:
    struct TOperation {
        bool Allocate;
        std::int32_t Page;      // the page freed, or the page the reference run got
        std::int64_t Changes;   // changes made when it ended
    };

    MapCrashPoints() {
        TQUVDiskPageManager pages;
        pages.CreateDatabaseFile(base, {}, 64, 1);
        while (pages.FileHeader().PageCount < 170) start.insert(pages.FreeSpaceManager->AllocatePage());
    }

    static std::unique_ptr<TQUVDiskPageManager> Open(const std::string& file) {
        auto pages = std::make_unique<TQUVDiskPageManager>();
        pages->OpenDatabaseFile(file, {}, {});
        return pages;
    }

    // The pages freed, in order, between allocations of 40 and of 50 pages:
    // the 30 highest pages, then every third page from 100 on.
    std::vector<std::int32_t> Frees(const std::set<std::int32_t>& held) const {
        std::vector<std::int32_t> frees(held.rbegin(), std::next(held.rbegin(), 30));
        for (std::int32_t p = 100; frees.size() < 40; p += 3)
            if (held.count(p) && std::find(frees.begin(), frees.end(), p) == frees.end()) frees.push_back(p);
        return frees;
    }

    // The workload; `done` sees each operation as it ends.
    void Run(const std::string& file, const std::function<void(bool, std::int32_t)>& done) const {
        auto pages = Open(file);
        TQUVDatabaseFreeSpaceManager& maps = *pages->FreeSpaceManager;
        std::set<std::int32_t> held = start;
        auto allocate = [&](std::int32_t count) {
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t p = maps.AllocatePage();
                held.insert(p);
                done(true, p);
            }
        };
        allocate(40);
        for (std::int32_t p : Frees(held)) {
            maps.FreePage(p);
            held.erase(p);
            done(false, p);
        }
        allocate(50);
        // A run of allocations across further map pages; its pages are held once it ends.
        std::vector<std::int32_t> run;
        maps.AllocatePages(60, run);
        for (std::int32_t p : run) {
            held.insert(p);
            done(true, p);
        }
    }

    TTempDir dir;
    std::string base = dir.Path("base.quv");
    std::string path = dir.Path("crashed.quv");
    std::set<std::int32_t> start;
};

TEST_P(MapCrashPoints, EveryEndingLeavesMapsFitForTheNextWriter) {
    std::filesystem::copy_file(base, path);
    TFileChangeLog log;
    std::vector<TOperation> operations;
    {
        TFileIOScope scope(log);
        Run(path, [&](bool allocate, std::int32_t p) {
            operations.push_back({allocate, p, static_cast<std::int64_t>(log.Changes.size())});
        });
    }
    ASSERT_GT(HeaderOf(path).PageCount, 200);
    const auto changes = static_cast<std::int64_t>(log.Changes.size());
    std::int64_t leaked = 0;
    for (std::int64_t n = 1; n <= changes; ++n) {
        SCOPED_TRACE("ended at change " + std::to_string(n) + " of " + std::to_string(changes));
        std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
        EndAt(n, GetParam(), [&] { Run(path, [](bool, std::int32_t) {}); });
        ASSERT_FALSE(HasFatalFailure());
        // What the operations that ended before change n hold; a page whose
        // release was under way may be either.
        std::set<std::int32_t> held = start;
        for (const TOperation& op : operations) {
            if (op.Changes >= n) {
                if (!op.Allocate) held.erase(op.Page);
                break;
            }
            if (op.Allocate) held.insert(op.Page);
            else held.erase(op.Page);
        }
        const TMapCheck check = CheckFreeSpaceMaps(path, held);
        ASSERT_TRUE(check.Problems.empty()) << check.Describe();
        leaked += static_cast<std::int64_t>(check.Leaked.size());
        // The next writer gets pages nobody holds, and can give them back.
        {
            auto pages = Open(path);
            std::vector<std::int32_t> got;
            for (std::int32_t i = 0; i < 60; ++i) {
                const std::int32_t p = pages->FreeSpaceManager->AllocatePage();
                ASSERT_FALSE(pages->FreeSpaceManager->IsMapPage(p)) << p;
                ASSERT_TRUE(held.insert(p).second) << "page " << p << " handed out twice";
                got.push_back(p);
            }
            for (std::size_t i = 0; i < got.size(); i += 2) {
                pages->FreeSpaceManager->FreePage(got[i]);
                held.erase(got[i]);
            }
        }
        const TMapCheck after = CheckFreeSpaceMaps(path, held);
        ASSERT_TRUE(after.Problems.empty()) << after.Describe();
    }
    std::cout << "[ crashes   ] " << changes << " endings, " << leaked << " pages leaked in all" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Endings, MapCrashPoints, ::testing::Values(TCrashMode::BeforeChange, TCrashMode::TornChange),
                         [](const auto& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

} // namespace
