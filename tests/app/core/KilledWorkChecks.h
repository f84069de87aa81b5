// What the start after a killed routine must find, checked by the kill
// loops of the routines that take files from outside (tests/app/core/
// DiskFaultsTest.cpp): every table as it was before the work or as the work
// leaves it, the windows' reading of the database working (each category's
// document tree, its overview page, the advice links and the packages), and
// nothing beside the database that neither the start before the work nor
// the one after it holds.
#pragma once

#include "AppSchema.h"
#include "DM1.h"
#include "DocumentLookup.h"
#include "DocumentTree.h"
#include "PackagesSql.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace killed_work {

// Every row of every table, by table.
using TTables = std::map<std::string, std::vector<std::string>>;

// The tables whose rows are neither those of `before` nor those of `after`
// (a table missing on one side counts as a state of its own), one line
// each; empty when every table is as before or as after.
inline std::string TablesOfNeither(const TTables& seen, const TTables& before, const TTables& after)
{
    std::vector<std::string> names;
    for (const TTables* tables : {&seen, &before, &after})
        for (const auto& [name, rows] : *tables)
            names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const auto same = [](const TTables& a, const TTables& b, const std::string& name) {
        const auto x = a.find(name), y = b.find(name);
        if (x == a.end() || y == b.end())
            return x == a.end() && y == b.end();
        std::vector<std::string> p = x->second, q = y->second;
        std::sort(p.begin(), p.end());
        std::sort(q.begin(), q.end());
        return p == q;
    };
    std::string report;
    for (const std::string& name : names)
        if (!same(seen, before, name) && !same(seen, after, name))
            report += name + (seen.count(name) ? " holds rows of neither\n" : " is missing\n");
    return report;
}

// What the main window reads of the database, each failure one line: the
// tree of every category, its overview page, the advice links and the
// business's packages.
inline std::string WindowsThatFail(TDMGeneral& dm)
{
    std::string report;
    // The main window's start makes the tree's scratch table in memory.
    CreateOrderedTable(dm);
    const auto run = [&](const std::string& what, const auto& read) {
        try {
            read();
        } catch (const std::exception& e) {
            report += what + ": " + e.what() + "\n";
        }
    };
    for (const TDocumentCategory& category : DocumentCategories()) {
        run(std::string("the tree of ") + category.Caption,
            [&] { (void)BuildDocumentTree(dm, category.Number); });
        run(std::string("the overview page ") + category.OverviewPage,
            [&] { (void)ReadOverviewPage(dm, category.OverviewPage); });
    }
    run("the advice links", [&] { (void)ReadAdviceLinks(dm); });
    run("the packages", [&] { (void)ListPackages(dm); });
    return report;
}

// The names in the folder (not in its sub-folders) but copies a repair of
// the engine made (".bak").
inline std::vector<std::string> BesideTheDatabase(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".bak"))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The names of `seen` that neither `before` nor `after` holds, one a line.
inline std::string LeftBeside(const std::vector<std::string>& seen, const std::vector<std::string>& before,
                              const std::vector<std::string>& after)
{
    std::string report;
    for (const std::string& name : seen)
        if (!std::binary_search(before.begin(), before.end(), name) &&
            !std::binary_search(after.begin(), after.end(), name))
            report += name + "\n";
    return report;
}

} // namespace killed_work
