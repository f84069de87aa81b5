// Small valid database files, with and without a password: the seeds of the
// database fuzz target and the files the hostile-file tests start from.
#pragma once

#include <string>
#include <vector>

#include "QUVDiskPageManager.h"
#include "QUVInternalFiles.h"
#include "QUVSystemFiles.h"

inline const char* const SeedPassword = "Seed password";

struct TSeedDatabase {
    std::string Name;      // file name
    std::string Password;  // empty for a plain file
};

inline const std::vector<TSeedDatabase>& SeedDatabases() {
    static const std::vector<TSeedDatabase> seeds = {{"plain.quv", ""}, {"encrypted.quv", SeedPassword}};
    return seeds;
}

// Writes every seed into `folder` (which must exist).
inline void WriteSeedDatabases(const std::string& folder) {
    for (const TSeedDatabase& seed : SeedDatabases()) {
        TQUVDiskPageManager m;
        m.CreateDatabaseFile(folder + "/" + seed.Name, TQUVPassword{seed.Password, 0},
                             1024, 4);
        TQUVSystemDirectory directory(&m);
        directory.CreateNew();
        TQUVActiveSessionsFile sessions(&m);
        directory.AddEntry(QUVActiveSessionsEntryKind, sessions.CreateFile(8));
        TQUVTableListFile tables(&m);
        directory.AddEntry(QUVTableListEntryKind, tables.CreateFile());
        directory.Save();
        m.CommitSessionPages(QUVDirectSessionId);
    }
}
