// One disk table under load from several engine processes at once, and
// under a process that is killed at random moments while it commits a
// stream of inserts and updates. Every process is a multi-process test
// helper; every wait on one has a time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeClock.h"
#include "FreeSpaceMapCheck.h"
#include "HelperProcess.h"
#include "OSFile.h"
#include "QUVDiskDatabaseData.h"
#include "QUVDiskTestCursor.h"
#include "TableDefinitions.h"
#include "TempDir.h"

namespace {

enum : std::int32_t { LoadIdField, WriterField, SeqField, VersionField };

struct TLoadRecord {
    std::int32_t Id, Writer, Seq, Version;
};

// What a process that opens the file afterwards finds.
struct TReadBack {
    bool RepairNeeded = false;
    std::vector<TLoadRecord> Records;  // in stored order
    std::int64_t RecordCount = 0;      // as the table counts them
    std::vector<std::int64_t> IndexEntries;
    std::size_t Sleeps = 0;  // lock waits while opening and reading
};

class LoadedTable : public ::testing::Test {
protected:
    LoadedTable() {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtAutoinc);
        for (const char* name : {"Writer", "Seq", "Version"}) AddField(fields, name, adtInteger);
        TQUVIndexDefs indexes;
        AddIndex(indexes, "PK", "ID", true);
        AddIndex(indexes, "BySeq", "Seq");
        CreateDatabaseWithTable(path, 16, "Load", fields, indexes);
    }

    // A helper process with a multi-user session on the table.
    std::unique_ptr<THelperProcess> StartHelper() {
        auto helper = std::make_unique<THelperProcess>(QUV_TEST_HELPER);
        const std::string connected = helper->Call("tconnect " + path + " 1");
        EXPECT_EQ(0u, connected.rfind("ok ", 0)) << connected;
        EXPECT_EQ("ok", helper->Call("topen Load"));
        return helper;
    }

    // Opens the file in this process as another user would and reads the table
    // in stored order and through each index. Sleeping is only counted: with
    // no other process alive, any lock wait is a lock a dead process left.
    TReadBack ReadBack() {
        TFakeClock clock;
        TReadBack r;
        TQUVDiskDatabaseData data;
        data.DatabaseFileName = path;
        TQUVDiskTestSession session(data, true);
        session.SetConnected(true);
        r.RepairNeeded = session.RepairNeeded;
        // A file left in the middle of a commit is for repair to read.
        if (r.RepairNeeded) {
            r.Sleeps = clock.Sleeps.size();
            return r;
        }
        TQUVDiskTestCursor cursor(session, "Load");
        cursor.OpenTable(nullptr, nullptr, nullptr);
        cursor.SetToBegin();
        while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound)
            r.Records.push_back({cursor.Int(LoadIdField).value_or(-1), cursor.Int(WriterField).value_or(-1),
                                 cursor.Int(SeqField).value_or(-1), cursor.Int(VersionField).value_or(-1)});
        r.RecordCount = cursor.GetRecordCount();
        for (const char* index : {"PK", "BySeq"}) {
            cursor.SetIndexName(index);
            cursor.SetToBegin();
            std::int64_t entries = 0;
            while (cursor.GetRecord(QUVNavigateNext) == QUVRecordFound) ++entries;
            r.IndexEntries.push_back(entries);
        }
        r.Sleeps = clock.Sleeps.size();
        return r;
    }

    // The table is whole: its count and both indexes agree with the records,
    // and the AUTOINC values are exactly 1 .. the number of records.
    static void ExpectWhole(const TReadBack& r) {
        const auto n = static_cast<std::int64_t>(r.Records.size());
        EXPECT_EQ(n, r.RecordCount);
        EXPECT_EQ(std::vector<std::int64_t>(2, n), r.IndexEntries);
        std::vector<std::int32_t> ids;
        for (const TLoadRecord& record : r.Records) ids.push_back(record.Id);
        std::sort(ids.begin(), ids.end());
        for (std::int64_t i = 0; i < n; ++i) {
            if (ids[static_cast<std::size_t>(i)] != i + 1) {
                ADD_FAILURE() << "AUTOINC values are not 1 .. " << n << ": " << ids[static_cast<std::size_t>(i)]
                              << " at place " << i + 1;
                break;
            }
        }
    }

    TTempDir dir;
    std::string path = dir.Path("load.quv");
};

TEST_F(LoadedTable, ProcessesInsertingAtOnceLoseAndDoubleNothing) {
    // A pause after each insert lets the others in: without one, the process
    // that holds the write lock takes it again before the others retry.
    constexpr std::int32_t Writers = 4, PerWriter = 200, PauseMs = 15;
    std::vector<std::unique_ptr<THelperProcess>> helpers;
    for (std::int32_t w = 0; w < Writers; ++w) helpers.push_back(StartHelper());
    for (std::int32_t w = 0; w < Writers; ++w)
        helpers[w]->Send("tfill " + std::to_string(w) + " " + std::to_string(PerWriter) + " " +
                         std::to_string(PauseMs));
    std::vector<std::int32_t> objectIds;
    for (std::int32_t w = 0; w < Writers; ++w) {
        std::istringstream answer(helpers[w]->ReadLine(240000, "tfill"));
        std::string ok;
        answer >> ok;
        ASSERT_EQ("ok", ok) << answer.str();
        for (std::int32_t id; answer >> id;) objectIds.push_back(id);
    }
    for (auto& helper : helpers) EXPECT_EQ("ok", helper->Call("tdisconnect"));
    helpers.clear();

    const TReadBack r = ReadBack();
    EXPECT_FALSE(r.RepairNeeded);
    EXPECT_EQ(0u, r.Sleeps);
    ASSERT_EQ(static_cast<std::size_t>(Writers * PerWriter), r.Records.size());
    ExpectWhole(r);
    std::set<std::pair<std::int32_t, std::int32_t>> written;
    for (const TLoadRecord& record : r.Records) written.insert({record.Writer, record.Seq});
    EXPECT_EQ(r.Records.size(), written.size()) << "a record was stored twice";
    for (std::int32_t w = 0; w < Writers; ++w)
        for (std::int32_t seq = 1; seq <= PerWriter; ++seq)
            EXPECT_TRUE(written.count({w, seq})) << "record " << seq << " of writer " << w << " is lost";
    // How often the writer changes in AUTOINC order tells how much the processes overlapped.
    std::vector<TLoadRecord> byId = r.Records;
    std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; });
    std::int32_t turns = 0;
    for (std::size_t i = 1; i < byId.size(); ++i) turns += byId[i].Writer != byId[i - 1].Writer;
    std::cout << "[ overlap   ] the writer changed " << turns << " times in " << byId.size() << " inserts" << std::endl;
    EXPECT_EQ(static_cast<std::size_t>(Writers * PerWriter / 5), objectIds.size());
    EXPECT_EQ(objectIds.size(), std::set<std::int32_t>(objectIds.begin(), objectIds.end()).size())
        << "an object id was handed out twice";
}

TEST_F(LoadedTable, AProcessKilledAtRandomMomentsLeavesEveryFinishedCommitOrAFileThatNeedsRepair) {
    constexpr std::int32_t Kills = 100;
    const std::uint32_t seed = std::random_device{}();
    std::mt19937 random(seed);
    RecordProperty("seed", std::to_string(seed));
    const std::string backup = dir.Path("backup.quv");
    std::filesystem::copy_file(path, backup);

    // The version each record has at least, by sequence number, as far as the
    // killed process said it had committed; kept with the last clean file.
    std::map<std::int32_t, std::int32_t> committed, backupCommitted;
    std::int32_t clean = 0, needRepair = 0;
    std::size_t leaked = 0;
    for (std::int32_t kill = 0; kill < Kills && !HasFailure(); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + ", seed " + std::to_string(seed));
        // A failing round keeps the file it left and the file it began with.
        struct TKeepOnFailure {
            const std::string &path, &backup;
            std::string name;
            ~TKeepOnFailure() {
                if (!::testing::Test::HasFailure()) return;
                const std::string kept = os::TemporaryFolder() + "/" + name;
                const auto overwrite = std::filesystem::copy_options::overwrite_existing;
                std::error_code ignored;
                std::filesystem::copy_file(path, kept + ".quv", overwrite, ignored);
                std::filesystem::copy_file(backup, kept + "-before.quv", overwrite, ignored);
                std::cout << "[ kept      ] the damaged file: " << kept << ".quv, the file the round began with: "
                          << kept << "-before.quv" << std::endl;
            }
        } keep{path, backup, "quv-killed-" + std::to_string(seed) + "-" + std::to_string(kill)};
        const std::int32_t next = committed.empty() ? 1 : committed.rbegin()->first + 1;
        try {
            auto helper = StartHelper();
            helper->Send("tstream 1 " + std::to_string(next) + " 100000");
            const auto lines = std::uniform_int_distribution<std::int32_t>(1, 24)(random);
            for (std::int32_t i = 0; i < lines; ++i) {
                std::istringstream line(helper->ReadLine(30000, "tstream"));
                std::string what;
                std::int32_t seq = 0;
                line >> what >> seq;
                if (what == "inserted") committed[seq] = std::max(committed[seq], 0);
                else if (what == "updated") committed[seq] = 1;
                else FAIL() << "the stream stopped: " << line.str();
            }
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<std::int32_t>(0, 4000)(random)));
            helper->Kill();
        } catch (const std::exception& e) {
            FAIL() << "the writer failed: " << e.what();
        }

        TReadBack r;
        try {
            r = ReadBack();
        } catch (const std::exception& e) {
            FAIL() << "the next open and read failed: " << e.what();
        }
        EXPECT_EQ(0u, r.Sleeps) << "the next open waited for a lock of the killed process";
        if (r.RepairNeeded) {
            ++needRepair;
            std::filesystem::copy_file(backup, path, std::filesystem::copy_options::overwrite_existing);
            committed = backupCommitted;
            continue;
        }
        ++clean;
        ExpectWhole(r);
        const TMapCheck maps = CheckFreeSpaceMaps(path, ReferencedPages(path, ""));
        ASSERT_TRUE(maps.Problems.empty()) << maps.Describe();
        leaked = maps.Leaked.size();
        std::map<std::int32_t, std::int32_t> stored;
        for (const TLoadRecord& record : r.Records)
            EXPECT_TRUE(stored.emplace(record.Seq, record.Version).second) << "record " << record.Seq << " twice";
        for (const auto& [seq, version] : committed) {
            const auto it = stored.find(seq);
            if (it == stored.end()) ADD_FAILURE() << "committed record " << seq << " is lost";
            else EXPECT_GE(it->second, version) << "the committed update of record " << seq << " is lost";
        }
        // What the file holds now is what the next round builds on.
        committed = stored;
        backupCommitted = stored;
        std::filesystem::copy_file(path, backup, std::filesystem::copy_options::overwrite_existing);
    }
    RecordProperty("opened_clean", clean);
    RecordProperty("needs_repair", needRepair);
    std::cout << "[ killed    ] " << clean + needRepair << " times: " << clean << " opened with every finished commit, "
              << needRepair << " reported that the file needs repair (seed " << seed << "); the last clean file had "
              << leaked << " leaked pages" << std::endl;
    EXPECT_EQ(Kills, clean + needRepair);
}

} // namespace
