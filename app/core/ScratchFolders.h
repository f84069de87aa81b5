// Folders of their own beside the main database for work on whole files:
// a restore checks and upgrades its copy of the backup there and builds the
// file that takes the database's place, an export builds its file there.
// Each is on record before it is made ("<database>.<token>.scratch",
// WorkRecords.h, naming the folder), so that what a process that died left
// goes at the next start, and a folder of a restore still running in
// another instance of the program is left alone.
#pragma once

#include "QUVDatabaseCopy.h"
#include "WorkRecords.h"

#include <QString>

#include <optional>
#include <string>

class TScratchFolder {
public:
    // Makes "<prefix><token>" beside `database`, on record first; raises
    // what the disk raises (nothing is left then).
    TScratchFolder(const std::string& database, const QString& prefix);
    // Removes the folder with what it holds, then its record.
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    QString Path() const { return path_; }
    QString FilePath(const QString& name) const;

private:
    QString path_;
    std::optional<TWorkRecord> record_;
};

// Removes the folders on record of work that did not end (its process
// died), each with what it holds, then their records; a folder still on
// record of running work is left alone. Raises nothing: what cannot be
// removed stays on record for the next start.
void RemoveLeftoverScratchFolders(const std::string& database) noexcept;

// Copies `source` over `target` as QUVCopyDatabaseFile does, the new file
// beside the target on record beside `database` before it is made
// ("<database>.<token>.copying", naming it), so that what a copy whose process
// died left in the chosen folder goes at the next start; false when
// `progress` stopped it. The record goes once the copy ended, well or not.
bool CopyOnRecord(const std::string& database, const std::string& source, const std::string& target,
                  const TQUVCopyProgress& progress);

// Removes the new files of copies on record whose process died (a regular
// file whose name ends in ".part", never a link), then their records; a
// record of a copy still running is left alone. Raises nothing: what cannot
// be removed stays on record for the next start.
void RemoveLeftoverPartFiles(const std::string& database) noexcept;
