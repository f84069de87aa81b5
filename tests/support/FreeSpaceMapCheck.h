// Checks the free-space maps of a database file against its header, its
// size and the pages its structures reference. Each problem names the
// invariant it breaks:
//   1. the file holds the header's PageCount pages;
//   2. -1 <= LastUsedPage < PageCount;
//   3. every map page inside the file carries its page type;
//   4. every map page inside the file is marked used;
//   5. no page above LastUsedPage is marked used (the next page handed out at
//      the end of the file must be free);
//   6. an extent its EAM entry calls full has every page marked used;
//   7. every referenced page lies inside the file, is no map page and is
//      marked used.
// A used page that nothing references is no problem but a leak: what a
// process that was killed inside a transaction leaves, for repair to reclaim.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "DatabaseReader.h"
#include "FileFaults.h"
#include "LittleEndian.h"
#include "QUVDiskPageManager.h"
#include "QUVFreeSpaceManager.h"

struct TMapCheck {
    std::vector<std::string> Problems;
    std::int32_t PageCount = 0;
    std::int32_t LastUsedPage = -1;
    std::int32_t UsedPages = 0;         // marked used, map pages left out
    std::vector<std::int32_t> Leaked;  // marked used, referenced by nothing
    std::vector<std::string> LeakedTypes;  // the page type each leaked page carries

    std::string Describe() const {
        std::string text = "PageCount " + std::to_string(PageCount) + ", LastUsedPage " +
                           std::to_string(LastUsedPage) + ", " + std::to_string(UsedPages) + " pages used, " +
                           std::to_string(Leaked.size()) + " leaked";
        if (!Leaked.empty()) {
            text += ":";
            for (std::size_t i = 0; i < Leaked.size(); ++i)
                text += " " + std::to_string(Leaked[i]) + " (" + LeakedTypes[i] + ")";
        }
        for (const std::string& problem : Problems) text += "\n  " + problem;
        return text;
    }
};

inline TMapCheck CheckFreeSpaceMaps(const std::string& path, const std::set<std::int32_t>& referenced,
                                    const std::string& password = "") {
    TMapCheck check;
    TQUVDiskPageManager pages;
    pages.OpenDatabaseFile(path, {password, 0}, {.ReadOnly = true});
    const TQUVDatabaseFileHeader& header = pages.FileHeader();
    const TQUVDatabaseFreeSpaceManager& maps = *pages.FreeSpaceManager;
    check.PageCount = header.PageCount;
    check.LastUsedPage = header.LastUsedPage;
    auto problem = [&](int invariant, const std::string& text) {
        check.Problems.push_back(std::to_string(invariant) + ": " + text);
    };
    const std::int64_t fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
    if (header.PageCount < 0 || pages.FirstPagePosition + std::int64_t(header.PageCount) * pages.PageSize > fileSize) {
        problem(1, "the file of " + std::to_string(fileSize) + " bytes cannot hold PageCount pages");
        return check;
    }
    if (header.LastUsedPage < -1 || header.LastUsedPage >= header.PageCount) problem(2, "LastUsedPage out of range");

    // The map pages, read whole; a missing one counts as all zeros.
    auto readMap = [&](std::int32_t pageNo, std::int16_t type, const char* name) {
        TQUVPage page(&pages);
        page.PageNo = pageNo;
        pages.ReadPage(page);
        if (page.HeaderPageType() != type)
            problem(3, std::string(name) + " page " + std::to_string(pageNo) + " has page type " +
                           std::to_string(page.HeaderPageType()));
        return std::vector<std::uint8_t>(page.GetData(), page.GetData() + pages.PageDataSize);
    };
    std::vector<std::vector<std::uint8_t>> pfs, eam;
    for (std::int64_t p = 0; p < header.PageCount; p += maps.PfsInterval)
        pfs.push_back(readMap(static_cast<std::int32_t>(p), QUVPageTypePFS, "PFS"));
    for (std::int64_t i = 0; i * maps.EamInterval < header.PageCount; ++i) {
        const std::int64_t p = i * maps.EamInterval + (i * maps.EamInterval % maps.PfsInterval == 0 ? 1 : 0);
        if (p < header.PageCount) eam.push_back(readMap(static_cast<std::int32_t>(p), QUVPageTypeEAM, "EAM"));
        else eam.emplace_back(pages.PageDataSize, 0);
    }
    auto used = [&](std::int64_t p) {
        const std::int64_t offset = p % maps.PfsInterval;
        return ((pfs[static_cast<std::size_t>(p / maps.PfsInterval)][static_cast<std::size_t>(offset / 8)] >>
                 (offset % 8)) & 1) != 0;
    };

    for (std::int32_t p = 0; p < header.PageCount; ++p) {
        if (maps.IsMapPage(p)) {
            if (!used(p)) problem(4, "map page " + std::to_string(p) + " is marked free");
            continue;
        }
        if (!used(p)) continue;
        ++check.UsedPages;
        if (p > header.LastUsedPage) problem(5, "page " + std::to_string(p) + " is marked used above LastUsedPage");
        if (!referenced.count(p)) {
            check.Leaked.push_back(p);
            std::uint8_t type[2] = {};
            pages.ReadPagePart(type, p, QUVPageTypeOffset, 2);
            const std::int32_t code = rtl::LoadI16(type);
            check.LeakedTypes.push_back(code >= 0 && code <= QUVPageTypeTableIndex ? QUVPageTypeName(code)
                                                                                  : std::to_string(code));
        }
    }
    for (std::int64_t x = 0; x * maps.PagesPerExtent < header.PageCount; ++x) {
        const std::int64_t y = x % maps.EamEntriesPerPage;
        const auto& entries = eam[static_cast<std::size_t>(x / maps.EamEntriesPerPage)];
        if (((entries[static_cast<std::size_t>(y / 4)] >> (2 * (y % 4))) & 3) < 2) continue;
        for (std::int64_t p = x * maps.PagesPerExtent; p < (x + 1) * maps.PagesPerExtent; ++p)
            if (p >= header.PageCount || !used(p)) {
                problem(6, "extent " + std::to_string(x) + " is called full, but page " + std::to_string(p) +
                               " is free");
                break;
            }
    }
    for (std::int32_t p : referenced) {
        if (p >= header.PageCount) problem(7, "referenced page " + std::to_string(p) + " lies outside the file");
        else if (maps.IsMapPage(p)) continue;  // the maps themselves are read too
        else if (!used(p)) problem(7, "referenced page " + std::to_string(p) + " is marked free");
    }
    return check;
}

// Every page that a full read of the file and a walk through every tree of
// every table touch: the pages its structures reference.
inline std::set<std::int32_t> ReferencedPages(const std::string& path, const std::string& password) {
    TQUVDatabaseFileHeader header;
    {
        TQUVDatabaseFile file;
        file.OpenFile(path, TQUVAccessMode::ReadOnly, TQUVShareMode::ReadWrite);
        std::uint8_t bytes[TQUVDatabaseFileHeader::Size] = {};
        file.ReadBufferOrRaise(bytes, 0, 0, TQUVDatabaseFileHeader::Size);
        header.Load(bytes);
    }
    TPageReads reads(header.PageSize);
    TFileIOScope scope(reads);
    ReadWholeDatabase(path, password);
    CheckWholeDatabaseTrees(path, password);
    return reads.Pages;
}
