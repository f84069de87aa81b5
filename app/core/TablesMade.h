// Tables made in the main database for one piece of work (a package's
// tables, the branding table of an update, the list of an opened export):
// tables are not made inside a transaction, so a failed piece of work drops
// again what it made. When even that fails (the disk is full) or the process
// dies first, a record beside the main database says which tables the work
// made; the next start, or the next piece of work that makes tables, drops
// them. A table is recognised by that record, never by its name alone.
//
// The record is a small file "<database>.<token>.made" in the data folder,
// written and flushed before the first table is made, locked (an
// open-file-description lock on its first byte) while its work runs, so
// that another instance of the program on the same folder leaves a running
// work's tables alone, and removed once the tables are kept or gone.
//
// Only the tables work makes can be on record, each dropped by its own
// rule whatever a record says: those of the program's schema made when
// first needed (the package tables, Custom) took their rows in the work's
// transaction, so they are dropped only while empty (one that holds rows
// was used by later work, and is kept); the list of an opened export
// (ImportDocs), filled outside a transaction, is dropped whatever it holds.
#pragma once

#include "RtlExcept.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDMGeneral;

class TTablesMade {
public:
    // Writes the record of `tables` (those that are to be made, of the
    // tables work makes) and flushes it; raises what the disk raises
    // (nothing has been made then). No tables: no record.
    TTablesMade(TDMGeneral& dm, const std::vector<std::string>& tables);
    // Lets go of the record's lock; the record stays unless Keep or Drop
    // settled it.
    ~TTablesMade();
    TTablesMade(const TTablesMade&) = delete;
    TTablesMade& operator=(const TTablesMade&) = delete;

    // The work ended and keeps its tables: the record goes.
    void Keep();
    // The work failed: drops those of its tables that are there (by their
    // rule), after the engine's own unfinished work settled (a copy may
    // finish under its name); the record goes once none is left and no work
    // of the engine is still marked. Raises nothing: false when the record
    // stays (the next start drops what is then there).
    bool Drop() noexcept;

private:
    struct TRecord;
    TDMGeneral& dm_;
    std::unique_ptr<TRecord> record_;
};

// Drops the tables of every record left by work that did not end (its
// process died, or its drop failed) and whose lock no running work holds,
// then removes the record; a record that names a table the program does
// not make is removed without touching that name; while the engine holds
// unfinished work it could not settle, the records stay. Raises the
// engine's error when a table cannot be dropped (its record stays).
void DropLeftoverTables(TDMGeneral& dm);

// Work on the main database that needs tables it may have to make: the
// tables left by work that did not end go first; `make` then makes those of
// `missing` (outside a transaction, on record first) and `change` changes
// rows in one transaction, committed at the end. On a failure the
// transaction is over, the tables made go again, and what ended the work is
// raised as it came; but when only the commit's flush failed (the work
// stands, QUVOnlyTheCommitFlushFailed), the tables are kept.
void CommitMakingTables(TDMGeneral& dm, const std::vector<std::string>& missing, const std::function<void()>& make,
                        const std::function<void()>& change);
