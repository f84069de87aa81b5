// Compaction and repair of a closed database file. Both rebuild the file:
// every table is copied with its structure, indexes and rows into a new
// file made beside it, which then takes the file's place. Compaction stops
// at the first problem; repair opens every table in repair mode first,
// collects the problems and keeps what it could copy.
//
// The new file is made inside a folder of its own beside the database
// file, created exclusively under a name nobody can guess (mode 0700), the
// file in it exclusively too (mode 0600), so that no other process can
// put anything in its way. A marker in the folder names the database file;
// a rebuild that was killed leaves its folder, and the next rebuild or open
// of the file removes it. It replaces the database file only once it is
// complete, flushed and opens, with the file's owner (where this process
// may give it), group and permissions; the replacement is one rename. A
// rebuild whose new file could not keep the owner, who could then no longer
// open it (QUVOwnerShutOutByNewFile), or the group, whose members could
// then no longer open it (QUVGroupShutOutByNewFile), is refused before
// anything is done (30594, 30595). When a repair lost anything, the
// original file stays beside the database as a backup.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "QUVDatabase.h"

// What a repair did.
struct TQUVRepairReport {
    // Whether the rebuilt file took the database file's place.
    bool Replaced = false;
    // The problems met, one a line, ending with the tables not recovered in
    // full and the backup's name; empty when everything was copied.
    std::string ErrorText;
    // Tables of which something could not be copied.
    std::vector<std::string> TablesNotRecovered;
    // The original file, kept when anything was lost; empty otherwise.
    std::string BackupFileName;
};

class TQUVDatabaseRebuild : public TQUVDatabaseRepair {
public:
    // The repair asked for at open and by TQUVDatabase::RepairDatabase: the
    // report's text; raises when the file could not be rebuilt at all.
    void RepairDatabase(TQUVDatabase& database, std::string& errorText) override;
    // Repairs the closed database's file. A repair that was stopped leaves
    // the file as it was (Replaced false, the text says why, "Unknown error"
    // when nothing did).
    TQUVRepairReport Repair(TQUVDatabase& database);
    // Compacts the closed database's file; raises on every failure (30449,
    // 20199, 30456 and the replacement's own errors), leaving it as it was.
    bool Compact(TQUVDatabase& database);
};

// The marker file in a rebuild's folder: it names the database file the
// folder is for, and the rebuild holds a lock on its first byte while it
// runs (see TQUVLiveLock), from before it is written.
inline constexpr const char* QUVRebuildMarkerName = "QUVRebuild.marker";

// Removes what rebuilds of `databaseFile` that were killed left beside it,
// whoever ran them: folders named after it with a token and ".tmp" that
// hold a marker naming this file, or nothing but that marker as far as it
// was written, and whose marker nobody holds locked.
// Only the marker and the new database file go from such a folder, and the
// folder when that empties it; any other folder or file is left alone.
void QUVRemoveRebuildLeftovers(const std::string& databaseFile);

// A new folder beside `databaseFile` named after it with a token and
// ".tmp" ("staff.quv.<token>.tmp"), made with mode 0700; a name already
// taken by anything (a file, a folder, a symbolic link) is never used, and
// another token is drawn, up to 16 times. Raises 30590 when none could be made.
std::string QUVMakeRebuildFolder(const std::string& databaseFile,
                                 const std::function<std::string()>& token = {});
