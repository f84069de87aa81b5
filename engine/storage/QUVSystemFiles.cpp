/*
 * Keeps a disk database's bookkeeping: which tables exist, which session slots are taken, and
 * which table and record locks each slot holds. The table list is worked on in memory: Load
 * replaces Entries from the file, adding, deleting and renaming change only that vector, and Save
 * writes it back whole. Session slots and table locks are byte locks on internal files, so what
 * counts is whether a byte is locked; the record ids are the one thing stored as content. The slot
 * count taken when a file is opened or created fixes the position of each lock byte.
 */
#include "QUVSystemFiles.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "CaseMapping.h"
#include "LittleEndian.h"
#include "QUVDatabaseFile.h"
#include "QUVDiskPageManager.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVTableLockManager.h"
#include "QUVStorageErrors.h"

namespace {

// The name field takes 1 length byte and 255 name bytes, so the first number starts at 256. Four
// 4-byte numbers follow and end at 272, the entry size; moving one of them breaks files already
// written.
constexpr std::int32_t TableIdOffset = 256;
constexpr std::int32_t MetadataPageOffset = 260;
constexpr std::int32_t MostUpdatedPageOffset = 264;
constexpr std::int32_t LocksPageOffset = 268;
// Lock types with a position in a table-locks file: 0 to 5.
constexpr std::int32_t PositionedLockTypes = 6;
// Four bytes of page number and two of slot; this is also the distance between the ids of
// neighbouring slots.
constexpr std::int32_t RecordIdSize = 6;

// Cuts by bytes at 255, the largest length the single length byte of an entry can hold.
std::string CutName(const std::string& name) { return name.substr(0, QUVTableNameMaxLength); }

} // namespace

// --- TQUVTableListEntry ---

void TQUVTableListEntry::Store(std::uint8_t* buffer) const {
    // Clearing all 272 bytes first gives the space behind a short name a fixed content instead of
    // whatever the buffer held. The caller's buffer must have room for a whole entry.
    std::memset(buffer, 0, QUVTableListEntrySize);
    // Name is a public field and may have been set without a cut, so it is cut again before its
    // size goes into one byte.
    const std::string name = CutName(Name);
    buffer[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(buffer + 1, name.data(), name.size());
    rtl::StoreI32(buffer, TableIdOffset, TableId);
    rtl::StoreI32(buffer, MetadataPageOffset, MetadataPage);
    rtl::StoreI32(buffer, MostUpdatedPageOffset, MostUpdatedPage);
    rtl::StoreI32(buffer, LocksPageOffset, LocksPage);
}

TQUVTableListEntry TQUVTableListEntry::Load(const std::uint8_t* buffer) {
    TQUVTableListEntry e;
    // The length byte is at most 255, so even a full-length name ends just before the table id at
    // 256.
    e.Name.assign(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
    e.TableId = rtl::LoadI32(buffer, TableIdOffset);
    e.MetadataPage = rtl::LoadI32(buffer, MetadataPageOffset);
    e.MostUpdatedPage = rtl::LoadI32(buffer, MostUpdatedPageOffset);
    e.LocksPage = rtl::LoadI32(buffer, LocksPageOffset);
    return e;
}

// --- TQUVTableListFile ---

TQUVTableListFile::TQUVTableListFile(TQUVPageManager* pageManager) : PageManager(pageManager) {}

// Load and Save get the file through here, so on a closed list they throw before they touch
// Entries.
TQUVInternalDBTransactedAccessFile& TQUVTableListFile::OpenFile() {
    if (!File) throw EQUVException(QUVErrInternalDBTransactedAccessFileRequireOpenCannotPerform, "Cannot perform this operation (%s) on closed internal file", {"TableList"});
    return *File;
}

// Works on a file object of its own and leaves File alone. The returned first page is what a later
// Open needs to find the list again, so the caller has to keep it.
std::int32_t TQUVTableListFile::CreateFile() {
    TQUVInternalDBTransactedAccessFile file(PageManager, QUVPageTypeTableList);
    file.CreateFile(QUVDirectSessionId);
    return file.FirstPage;
}

// A second Open without a Close between them throws. Entries is not filled here: lookups see the
// file's tables only after Load.
void TQUVTableListFile::Open(std::int32_t firstPage) {
    if (File) throw EQUVException(QUVErrTableListFileOpenTableList, "Table list file already opened.");
    File = std::make_unique<TQUVInternalDBTransactedAccessFile>(PageManager, QUVPageTypeTableList);
    File->Open(firstPage);
}

// Only the file goes; Entries keeps what it held, so lookups go on answering from the last state
// in memory.
void TQUVTableListFile::Close() { File.reset(); }

// Replaces Entries with the file's contents, so changes not yet saved are lost.
void TQUVTableListFile::Load() {
    TQUVInternalDBTransactedAccessFile& file = OpenFile();
    // Every write rewrites the first page: its stamp alone tells whether the
    // rest must be checked against the file (once per load, not per step).
    std::vector<std::uint8_t> contents;
    std::int32_t size = 0;
    file.ReadContents(QUVDirectSessionId, true, std::numeric_limits<std::int32_t>::max(), contents, size);
    // Whole entries only: 600 bytes give 2 entries, and the 56 bytes left over are ignored.
    const std::int32_t count = size / QUVTableListEntrySize;
    // Cleared before the early return, so that an empty file gives an empty list and not the
    // previous one.
    Entries.clear();
    if (count <= 0) return;
    Entries.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) Entries.push_back(TQUVTableListEntry::Load(contents.data() + i * QUVTableListEntrySize));
}

// Writes all entries as one block in vector order, so a deleted table disappears from the file
// because the entries after it move down and the size shrinks.
void TQUVTableListFile::Save() {
    TQUVInternalDBTransactedAccessFile& file = OpenFile();
    const auto size = static_cast<std::int32_t>(Entries.size()) * QUVTableListEntrySize;
    // An empty list still asks for a buffer of one byte, while the size handed to the file stays
    // 0.
    TQUVMemoryHolder buffer(std::max(size, 1));
    for (std::size_t i = 0; i < Entries.size(); ++i) Entries[i].Store(buffer.get() + i * QUVTableListEntrySize);
    file.WriteFile(QUVDirectSessionId, buffer.get(), 0, 0, size);
}

// Walks the list and returns the first entry whose name matches without regard to case, or -1. The
// index holds only until Entries next changes.
std::int32_t TQUVTableListFile::IndexOfTable(const std::string& name) const {
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        if (rtl::AnsiSameText(Entries[i].Name, name)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool TQUVTableListFile::TableExists(const std::string& name) const { return IndexOfTable(name) >= 0; }

// The duplicate check sees the entries in memory, so the list should be loaded before a table is
// added, and Save must follow for the file to know of it.
void TQUVTableListFile::AddTable(std::int32_t tableId, const std::string& name, std::int32_t locksPage,
                                 std::int32_t mostUpdatedPage, std::int32_t metadataPage) {
    if (TableExists(name)) throw EQUVException(QUVErrDiskTableDataCreateTableCannotCreate, "Cannot create table. Table '%s' already exists", {name});
    // The entry's fields run name, id, metadata, most-updated, locks, which is not the order of
    // the parameters. All the pages are plain integers, so a swapped pair would compile unnoticed.
    Entries.push_back({CutName(name), tableId, metadataPage, mostUpdatedPage, locksPage});
}

// The four results are written only once the table is found; when this throws they keep their
// former values.
void TQUVTableListFile::FindTable(const std::string& name, std::int32_t& tableId, std::int32_t& locksPage,
                                  std::int32_t& mostUpdatedPage, std::int32_t& metadataPage) const {
    const std::int32_t i = IndexOfTable(name);
    if (i < 0) throw EQUVException(QUVErrTableListFileFindTableTableExists, "Table '%s' not exists.", {name});
    const TQUVTableListEntry& e = Entries[static_cast<std::size_t>(i)];
    tableId = e.TableId;
    locksPage = e.LocksPage;
    mostUpdatedPage = e.MostUpdatedPage;
    metadataPage = e.MetadataPage;
}

void TQUVTableListFile::DeleteTable(const std::string& name) {
    const std::int32_t i = IndexOfTable(name);
    if (i < 0) throw EQUVException(QUVErrTableListFileDeleteTableTableExists, "Table '%s' not exists.", {name});
    // Later entries move down by one, so an index taken before this call may now mean another
    // table.
    Entries.erase(Entries.begin() + i);
}

// Changes the name alone: the table id and the three first pages stay, so the table's internal
// files need no change.
void TQUVTableListFile::RenameTable(const std::string& name, const std::string& newName) {
    const std::int32_t i = IndexOfTable(name);
    if (i < 0) throw EQUVException(QUVErrTableListFileRenameTableTableExists, "Table '%s' not exists.", {name});
    Entries[static_cast<std::size_t>(i)].Name = CutName(newName);
}

// Reads the file again first, so the names are those stored there, and additions, deletions or
// renames not yet saved are dropped from Entries.
void TQUVTableListFile::GetTableNames(std::vector<std::string>& names) {
    Load();
    names.clear();
    for (const TQUVTableListEntry& e : Entries) names.push_back(e.Name);
}

// --- TQUVActiveSessionsFile ---

TQUVActiveSessionsFile::TQUVActiveSessionsFile(TQUVDiskPageManager* pageManager) : PageManager(pageManager) {}

// UnderFileLock calls this first, so a slot operation on a closed file throws before any lock is
// tried.
TQUVInternalDBDirectAccessFile& TQUVActiveSessionsFile::OpenFile() {
    if (!File) {
        throw EQUVException(QUVErrInternalDBDirectAccessFileRequireOpenCannotPerform, "Cannot perform this operation (%s) on closed internal file",
                            {"ActiveSessionList"});
    }
    return *File;
}

std::int32_t TQUVActiveSessionsFile::CreateFile(std::int32_t slotCount) {
    TQUVInternalDBDirectAccessFile file(PageManager, QUVPageTypeActiveSessionList);
    file.CreateFile(slotCount);
    return file.FirstPage;
}

// The file is opened in a local object and handed over last, so a failed open leaves the former
// file and slot count in place.
void TQUVActiveSessionsFile::Open(std::int32_t firstPage) {
    auto file = std::make_unique<TQUVInternalDBDirectAccessFile>(PageManager, QUVPageTypeActiveSessionList);
    file->Open(firstPage);
    // The smaller of the two sizes counts, and never less than 0: a Size of 100 with a GetSize of
    // 4000 gives 100 slots.
    slotCount_ = std::max(0, std::min(file->Size, file->GetSize()));
    File = std::move(file);
}

void TQUVActiveSessionsFile::Close() {
    File.reset();
    slotCount_ = 0;
}

// Runs the work and then gives the file lock back. After success a failed release becomes an error
// with unlockCode; after an engine exception from the work the lock is released and that exception
// goes on to the caller. The work has to return a value, which is why some callers return a plain
// true.
template <class Work>
auto TQUVActiveSessionsFile::UnderFileLock(std::int32_t unlockCode, Work work) {
    TQUVInternalDBDirectAccessFile& file = OpenFile();
    // Each slot is a lock of its own, so the steps stay safe when the file
    // lock cannot be had; only a lock that was taken is given back.
    const bool locked = QUVRetry(QUVLockRetryWait, [&] { return file.LockFile(); });
    // Reports success when the lock was never taken, so that having nothing to release does not
    // count as a failed unlock.
    auto release = [&] { return !locked || file.UnlockFile(); };
    try {
        auto result = work(file);
        if (!release()) throw EQUVException(unlockCode, "Cannot unlock sessions file");
        return result;
    } catch (const EQUVException& e) {
        // An exception with unlockCode comes from the failed release above, and releasing is not
        // tried twice. Work must therefore not throw that code itself, or the lock would stay
        // held.
        if (e.NativeError != unlockCode) release();
        throw;
    }
}

std::int32_t TQUVActiveSessionsFile::ConnectSession() {
    // In single-user mode the file is not touched, so this works even when it is closed;
    // DisconnectSession skips its work in the same way.
    if (!PageManager->MultiUser) return 0;
    // A handle that may only read takes read locks, which other such handles
    // may hold on the same byte: it passes over a slot another session holds,
    // so that each reader has a slot of its own. (Two readers that connect
    // at the same moment hold the file lock together and may still share
    // one; readers only ever take read locks, so neither bars the other.)
    const bool reader = PageManager->File.AccessMode() == TQUVAccessMode::ReadOnly;
    return UnderFileLock(QUVErrActiveSessionsFileConnectSessionCannotUnlockSessionsTQUVInternalDBDirectAccessFileFor, [&](TQUVInternalDBDirectAccessFile& file) {
        for (std::int32_t slot = 0; slot < slotCount_; ++slot) {
            if (reader && file.IsByteLocked(slot)) continue;
            // A lock that cannot be had only means the slot is taken, so the search moves to the
            // next one. The session owns the slot for as long as this byte stays locked.
            if (file.LockByte(slot)) return slot;
        }
        throw EQUVException(QUVErrActiveSessionsFileConnectSessionCannotConnect, "Cannot connect session. Maximum connections quantity exceeded or database is "
                                   "open in single-user mode");
    });
}

void TQUVActiveSessionsFile::DisconnectSession(std::int32_t slot) {
    if (!PageManager->MultiUser) return;
    UnderFileLock(QUVErrActiveSessionsFileDisconnectSessionCannotUnlockSessionsTQUVInternalDBDirectAccessFileIf, [&](TQUVInternalDBDirectAccessFile& file) {
        // The range is tested before the unlock, so a slot number from outside cannot reach a byte
        // beyond the slots.
        if (slot < 0 || slot >= slotCount_ || !file.UnlockByte(slot)) {
            throw EQUVException(QUVErrActiveSessionsFileDisconnectSessionCannotDisconnect, "Cannot disconnect session");
        }
        return true;
    });
}

bool TQUVActiveSessionsFile::TryLockAllSlots() {
    return UnderFileLock(QUVErrActiveSessionsFileTryLockAllSlotsCannotUnlockSessionsTQUVInternalDBDirectAccessFileIf, [&](TQUVInternalDBDirectAccessFile& file) {
        // One query over the whole row settles the usual refusal without taking and giving back
        // slots one by one.
        if (file.IsRegionLocked(0, slotCount_)) return false;
        for (std::int32_t slot = 0; slot < slotCount_; ++slot) {
            if (file.LockByte(slot)) continue;
            // Another process came in between: it keeps the database.
            for (std::int32_t taken = 0; taken < slot; ++taken) file.UnlockByte(taken);
            return false;
        }
        return true;
    });
}

// Results are ignored, so one slot that will not unlock does not keep the others from being
// released.
void TQUVActiveSessionsFile::ReleaseAllSlots() {
    UnderFileLock(QUVErrActiveSessionsFileReleaseAllSlotsCannotUnlockSessionsTQUVInternalDBDirectAccessFileFor, [&](TQUVInternalDBDirectAccessFile& file) {
        for (std::int32_t slot = 0; slot < slotCount_; ++slot) file.UnlockByte(slot);
        return true;
    });
}

// --- TQUVTableLocksFile ---

TQUVTableLocksFile::TQUVTableLocksFile(TQUVDiskPageManager* pageManager) : PageManager(pageManager) {}

// The code comes from the caller, so the error tells which operation met the closed file.
TQUVInternalDBDirectAccessFile& TQUVTableLocksFile::OpenFile(std::int32_t nativeCode) const {
    if (!File) throw EQUVException(nativeCode, QUVNilPointerMessage);
    return *File;
}

std::int32_t TQUVTableLocksFile::CreateFile(std::int32_t slotCount) {
    auto file = std::make_unique<TQUVInternalDBDirectAccessFile>(PageManager, QUVPageTypeTableLocks);
    // Lock bytes take 6 per slot and record ids another 6 per slot. Ten slots give 120 bytes: 0 to
    // 59 for locks, 60 to 119 for ids. The factor 2 fits only while RecordIdSize equals
    // PositionedLockTypes.
    file->CreateFile(slotCount * 2 * PositionedLockTypes);
    File = std::move(file);
    slotCount_ = slotCount;
    return File->FirstPage;
}

// On a closed object there is nothing to delete, and the call only resets the slot count.
void TQUVTableLocksFile::DropFile() {
    if (File) File->DeleteFile(-1);
    Close();
}

void TQUVTableLocksFile::Open(std::int32_t firstPage) {
    auto file = std::make_unique<TQUVInternalDBDirectAccessFile>(PageManager, QUVPageTypeTableLocks);
    file->Open(firstPage);
    // The size the file was created with, not the room its pages have.
    slotCount_ = std::max(0, std::min(file->Size, file->GetSize())) / (2 * PositionedLockTypes);
    File = std::move(file);
}

void TQUVTableLocksFile::Close() {
    File.reset();
    slotCount_ = 0;
}

std::int32_t TQUVTableLocksFile::GetFirstPage() const { return OpenFile(QUVErrTableLocksFileGetFirstPageNoFileFirstPage).FirstPage; }

// A closed file cannot be locked or unlocked, so both calls answer false instead of throwing.
bool TQUVTableLocksFile::LockFile() { return File && File->LockFile(); }

bool TQUVTableLocksFile::UnlockFile() { return File && File->UnlockFile(); }

// A closed file counts as locked, so nobody is told that it is free to take.
bool TQUVTableLocksFile::IsFileLocked() { return !File || File->IsFileLocked(); }

// A slot past the count throws, because the file was made for fewer sessions; a negative slot or a
// type without a position is only refused with false.
bool TQUVTableLocksFile::SetTableLockByte(std::int32_t slot, std::uint8_t type) {
    TQUVInternalDBDirectAccessFile& file = OpenFile(QUVErrTableLocksFileSetTableLockByteNoFileFile);
    if (slot >= slotCount_) {
        throw EQUVException(QUVErrTableLocksFileSetTableLockByteCannotSet,
                            "Cannot set table lock. Try to repair database or to increase number of allowed connections");
    }
    if (slot < 0 || type >= PositionedLockTypes) return false;
    // Each type has a row of slotCount_ bytes: with 10 slots, type 3 of slot 4 is byte 34.
    return file.LockByte(type * slotCount_ + slot);
}

bool TQUVTableLocksFile::ClearTableLockByte(std::int32_t slot, std::uint8_t type) {
    TQUVInternalDBDirectAccessFile& file = OpenFile(QUVErrTableLocksFileClearTableLockByteNoFileFile);
    if (slot < 0 || slot >= slotCount_ || type >= PositionedLockTypes) return false;
    return file.UnlockByte(type * slotCount_ + slot);
}

// Asks about the row of the type in two pieces, leaving out the slot's own byte. With 10 slots,
// type 3 and slot 4 the pieces are bytes 30 to 33 and 35 to 39. A slot of -1 leaves nothing out,
// so the whole row is checked.
bool TQUVTableLocksFile::OthersHold(TQUVInternalDBDirectAccessFile& file, std::int32_t slot, std::int32_t type) {
    const std::int32_t base = type * slotCount_;
    const std::int32_t below = std::clamp(slot, 0, slotCount_);
    const std::int32_t above = slotCount_ - std::min(slot + 1, slotCount_);
    return file.IsRegionLocked(base, below) || file.IsRegionLocked(base + slotCount_ - above, above);
}

bool TQUVTableLocksFile::OtherSessionHolds(std::int32_t slot, std::uint8_t type) {
    TQUVInternalDBDirectAccessFile& file = OpenFile(QUVErrTableLocksFileOtherSessionHoldsNoFileFile);
    // Types without a position leave no trace in the file and so count as not held, which lets
    // CanSetTableLock run through every lock type.
    if (type >= PositionedLockTypes) return false;
    return OthersHold(file, slot, type);
}

// Only asks and takes nothing. Another session could set a lock between this answer and
// SetTableLockByte, so the answer lasts only while the file lock keeps others from changing lock
// bytes.
bool TQUVTableLocksFile::CanSetTableLock(std::int32_t slot, std::uint8_t type, bool editLocksAllowed) {
    for (std::uint8_t other = 0; other < QUVLockTypeCount; ++other) {
        if (QUVLocksCompatible(type, other)) continue;
        if (editLocksAllowed && type == QUVLockTransaction && other == QUVLockEdit) continue;
        if (OtherSessionHolds(slot, other)) return false;
    }
    return true;
}

bool TQUVTableLocksFile::SetRecordLock(std::int32_t slot, const TQUVLockRecordId& recordId) {
    TQUVInternalDBDirectAccessFile& file = OpenFile(QUVErrTableLocksFileSetRecordLockNoFileFile);
    if (slot < 0 || slot >= slotCount_) return false;
    const std::int32_t position = QUVLockRecord * slotCount_ + slot;
    // The byte is locked before the id is written, so the id area of a slot changes only under
    // that slot's own lock. With 10 slots, slot 4 keeps its id at 60 + 24 = 84.
    if (!file.LockByte(position)) return false;
    std::uint8_t stored[RecordIdSize];
    rtl::StoreI32(stored, 0, recordId.PageNo);
    rtl::StoreI16(stored, 4, recordId.Slot);
    try {
        file.DirectWriteBuffer(stored, RecordIdSize, PositionedLockTypes * slotCount_ + RecordIdSize * slot);
    } catch (...) {
        // A lock whose record id others cannot read is not kept.
        file.UnlockByte(position);
        throw;
    }
    return true;
}

// The stored id stays behind, which does no harm because IsRecordLockedByOther reads an id only
// while the slot's byte is locked.
bool TQUVTableLocksFile::ClearRecordLock(std::int32_t slot) {
    TQUVInternalDBDirectAccessFile& file = OpenFile(QUVErrTableLocksFileClearRecordLockNoFileFile);
    if (slot < 0 || slot >= slotCount_) return false;
    return file.UnlockByte(QUVLockRecord * slotCount_ + slot);
}

bool TQUVTableLocksFile::IsRecordLockedByOther(std::int32_t slot, const TQUVLockRecordId& recordId) {
    TQUVInternalDBDirectAccessFile& file = OpenFile(QUVErrTableLocksFileIsRecordLockedByOtherNoFileFile);
    // Checks the whole row first, so when nobody else holds a record lock no slot is visited and
    // no id is read.
    if (!OthersHold(file, slot, QUVLockRecord)) return false;
    for (std::int32_t other = 0; other < slotCount_; ++other) {
        // An id means something only while its byte is locked; without this test one left by an
        // earlier lock would still block the record.
        if (other == slot || !file.IsByteLocked(QUVLockRecord * slotCount_ + other)) continue;
        std::uint8_t stored[RecordIdSize];
        file.DirectReadBuffer(stored, RecordIdSize, PositionedLockTypes * slotCount_ + RecordIdSize * other);
        if (rtl::LoadI32(stored, 0) == recordId.PageNo && rtl::LoadI16(stored, 4) == recordId.Slot) return true;
    }
    return false;
}
