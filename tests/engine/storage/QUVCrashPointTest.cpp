// The free-space maps alone, ended at every change of a workload of
// allocations and releases, just before the change and with it half made:
// each ending must leave maps that agree with the header, the file and the
// pages held, and that serve the next writer. Whole workloads of tables meet
// their crash points in tests/engine/sql/QUVCrashPointTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileHistory.h"
#include "FreeSpaceMapCheck.h"
#include "QUVDiskPageManager.h"
#include "QUVFreeSpaceManager.h"
#include "TempDir.h"

namespace {

TQUVDatabaseFileHeader HeaderOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::uint8_t bytes[TQUVDatabaseFileHeader::Size] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    TQUVDatabaseFileHeader header;
    header.Load(bytes);
    return header;
}

// On 64-byte pages of one page an extent: a PFS page every 192 pages and an
// EAM page every 96, the one that falls on a PFS page moving to the page
// after it. Allocations and releases grow the file across both kinds of map
// page, cut it back across them and grow it again, one page at a time and
// then in one run. The workload runs once with its changes recorded; each
// ending is rebuilt from the record (FileHistory.h).
class MapCrashPoints : public ::testing::TestWithParam<bool> {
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
    TFileHistory history(path);
    std::vector<TOperation> operations;
    {
        TFileIOScope scope(history);
        Run(path, [&](bool allocate, std::int32_t p) {
            operations.push_back({allocate, p, static_cast<std::int64_t>(history.Count())});
        });
    }
    history.Finish();
    ASSERT_GT(HeaderOf(path).PageCount, 200);
    const auto changes = static_cast<std::int64_t>(history.Count());
    std::int64_t leaked = 0;
    for (std::int64_t n = 1; n <= changes; ++n) {
        SCOPED_TRACE("ended at change " + std::to_string(n) + " of " + std::to_string(changes));
        const TFileHistory::TEnding ending =
            history.ProcessEnding(static_cast<std::size_t>(n), GetParam());
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(ending.Bytes.data()), static_cast<std::streamsize>(ending.Bytes.size()));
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

// The parameter: whether the change is half made.
INSTANTIATE_TEST_SUITE_P(Endings, MapCrashPoints, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TornChange" : "BeforeChange"; });

} // namespace
