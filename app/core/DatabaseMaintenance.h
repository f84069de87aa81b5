// Work on the main database file as a whole: backup to a ".zxb" file,
// restore from one, compaction and repair. Each closes DB for its duration
// (TMainDatabaseClosed) and reopens it with the shared document tables on every
// way out, failure included.
//
// Backup and restore copy the file through the engine's file seam into a
// new file beside the target and rename it over the target only once it is
// complete and flushed: a cancelled or failed copy leaves no partial file
// under the target's name, and the target as it was.
#pragma once

#include "RtlExcept.h"
#include "WorkProgress.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class TDMGeneral;

// A backup or restore that could not be made; the message says why, in
// the user's words. Nothing was changed.
class EMaintenanceError : public rtl::Exception {
public:
    using Exception::Exception;
};


// Told the percentage copied so far (0 to 100); false stops the copy.
using TCopyProgress = std::function<bool(std::int32_t percentDone)>;

// Copies `source` over `target` as described above. Raises the system's
// error (rtl::EOSError, its number kept) when the source cannot be read or
// the copy cannot be written.
TWorkResult ReplaceByCopy(const QString& source, const QString& target, const TCopyProgress& progress);

// The name proposed for a backup made on `day`: "Tessaline Backup dd-mm-yy.zxb".
QString ProposedBackupName(const QDate& day);

// Copies the main database file to `target`, its bytes counted on `progress`.
// EMaintenanceError when it cannot: a failure of the machine (a full disk,
// no rights to the folder) in the user's words, naming the target's folder.
// Refused before anything is done beside another user's change cut short
// that this user may not undo (OtherUserMustUndo), in the start's words.
TWorkResult BackupDatabase(TDMGeneral& dm, const QString& target, TWorkProgress& progress);

// Checks `file`, then puts a copy of it in place of the main database
// file. The check works on a copy of the file in a scratch folder beside the
// database (the chosen file is only read) and refuses (EMaintenanceError,
// naming the file and the table and column at fault) unless it is a
// database of this program that DB's password opens, not the main database
// itself, closed correctly, of the current format, holding the delivered
// tables; the schema upgrades of a start are then run on the copy, which
// must hold every table of the program's schema that every database holds
// (and may hold those made when first needed) with every column the
// program makes declared as the program declares it (type and size; a
// column of its own besides is kept), every field of every row readable,
// and at least one business. The copy checked, upgraded, is what takes the
// main database's place. The copy, its rows read, then the bytes put in
// place are counted on `progress`; a cancel in any leaves the main database
// as it was. A failure of the machine is never told as a fault of the
// backup: an empty file is refused as empty, one the user may not read is
// said so, and a disk that fills up under the check or the copy is said
// full, with the room a restore needs (twice the backup's size). Once replaced, the current business is chosen again as at
// start-up (the one marked selected, else the first), with its preferences.
// Where nothing can be saved in the main database (NothingCanBeSaved) it is
// refused before anything is read, in the start's words.
TWorkResult RestoreDatabase(TDMGeneral& dm, const QString& file, TWorkProgress& progress);

// Compacts the main database file, then repairs it; the repair's problems
// in `repairErrors` (RepairLosses: empty when nothing was lost). This and the repair are
// refused before anything is done where nothing can be saved in the main
// database (NothingCanBeSaved, in the start's words), and while another copy
// of the program has it open (OtherCopyUsing).
void CompactMainDatabase(TDMGeneral& dm, std::string& repairErrors);

// Repairs the main database file; what could not be recovered in `errorText`
// (RepairLosses).
void RepairMainDatabase(TDMGeneral& dm, std::string& errorText);

// The lines of a repair's report that tell of something lost: all but the
// one naming tables whose AUTOINC counters went on above the values the
// file holds, which loses no row. Empty when nothing was lost.
std::string RepairLosses(const std::string& report);
