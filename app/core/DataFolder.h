// The data folder: where the database and every file the program keeps
// beside it live (ProgramFolder). The executable's own folder when it holds
// the database and both may be written (a portable copy); otherwise the
// user's application data folder, given the database the program is
// delivered with at the first start.
#pragma once

#include <QString>

#include "RtlExcept.h"

// The folder cannot be made or seeded; the message names the file or folder.
class EDataFolderError : public rtl::Exception {
public:
    using Exception::Exception;
};

// EDataFolderError when this user may not enter `folder` or a folder on
// the way to it, saying which folder, whose it is and whom to ask
// (FolderShutToThisUser): the start checks it before it reads anything
// there, so that no file in it is taken for missing or unreadable.
void CheckDataFolderOpens(const QString& folder);

// `exeFolder` when it holds a writable "DBTessaline.QUV" and may be written
// itself, else `appDataFolder`.
QString ResolveDataFolder(const QString& exeFolder, const QString& appDataFolder);

// Where the database the program is delivered with lies for a program in
// `exeFolder`: <exeFolder>/../share/tessaline/DBTessaline.QUV (an installed
// copy and the build tree alike).
QString ShippedDatabasePath(const QString& exeFolder);

// Makes `folder` and, when it holds no "DBTessaline.QUV", copies `seedFile`
// there (under a temporary name, renamed when complete; mode 0600, 0660
// in a folder a group shares: os::SharedFolderMode). Returns true when
// it copied. EDataFolderError when the folder cannot be made, the seed is
// missing or the copy fails; nothing is left behind then.
bool SeedDataFolder(const QString& folder, const QString& seedFile);
