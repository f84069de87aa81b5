// The bookkeeping files of a disk database.
//
// The table list (transacted, page type 6) names every table with the first
// pages of its internal files, in 272-byte entries:
//
//   0    byte + 255 bytes  name, length-prefixed; longer names are cut to 255
//   256  int32             table id (the table's object id)
//   260  int32             first page of the metadata file
//   264  int32             first page of the most-updated file
//   268  int32             first page of the table-locks file
//
// The active-sessions file (direct, page type 5) has one byte per session
// slot; a slot is taken while some process holds a lock on its byte.
//
// A table's table-locks file (direct, page type 7) has 12 * S bytes for S
// session slots: byte t * S + s is held while slot s holds lock type t
// (0 to 5) on the table, and the 6 bytes at 6 * S + 6 * s keep the record id
// (int32 page, int16 slot) of the record that slot s locked last. The file's
// own lock byte is held by whoever changes its lock bytes, and for its whole
// duration by the holder of the exclusive table lock.
//
// All these locks are byte-range locks on the database file: they vanish with
// the process that holds them, so dead sessions need no clean-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QUVInternalFiles.h"

inline constexpr std::int32_t QUVTableListEntrySize = 272;
inline constexpr std::int32_t QUVTableNameMaxLength = 255;

// The record a session locked: a record page and a slot in it.
struct TQUVLockRecordId {
    std::int32_t PageNo = 0;
    std::int16_t Slot = 0;
    bool operator==(const TQUVLockRecordId&) const = default;
};

struct TQUVTableListEntry {
    std::string Name;  // Windows-1252, at most 255 bytes
    std::int32_t TableId = 0;
    std::int32_t MetadataPage = -1;
    std::int32_t MostUpdatedPage = -1;
    std::int32_t LocksPage = -1;

    // The stored form, 272 bytes.
    void Store(std::uint8_t* buffer) const;
    static TQUVTableListEntry Load(const std::uint8_t* buffer);
};

class TQUVTableListFile {
public:
    explicit TQUVTableListFile(TQUVPageManager* pageManager);

    // A new empty file; the object stays closed.
    std::int32_t CreateFile();
    void Open(std::int32_t firstPage);
    void Close();
    bool IsOpen() const { return File != nullptr; }

    void Load();
    void Save();
    std::int32_t IndexOfTable(const std::string& name) const;
    bool TableExists(const std::string& name) const;
    void AddTable(std::int32_t tableId, const std::string& name, std::int32_t locksPage, std::int32_t mostUpdatedPage,
                  std::int32_t metadataPage);
    void FindTable(const std::string& name, std::int32_t& tableId, std::int32_t& locksPage,
                   std::int32_t& mostUpdatedPage, std::int32_t& metadataPage) const;
    void DeleteTable(const std::string& name);
    void RenameTable(const std::string& name, const std::string& newName);
    void GetTableNames(std::vector<std::string>& names);

    TQUVPageManager* PageManager;
    std::unique_ptr<TQUVInternalDBTransactedAccessFile> File;
    std::vector<TQUVTableListEntry> Entries;

private:
    TQUVInternalDBTransactedAccessFile& OpenFile();
};

class TQUVActiveSessionsFile {
public:
    explicit TQUVActiveSessionsFile(TQUVDiskPageManager* pageManager);

    // A new file of `slotCount` bytes; the object stays closed.
    std::int32_t CreateFile(std::int32_t slotCount);
    void Open(std::int32_t firstPage);
    void Close();

    // The first free slot, taken for a new session (0 at once in single-user mode).
    std::int32_t ConnectSession();
    void DisconnectSession(std::int32_t slot);
    // Takes every slot when none is taken; false when some process holds one.
    bool TryLockAllSlots();
    void ReleaseAllSlots();

    std::int32_t SlotCount() const { return slotCount_; }

    TQUVDiskPageManager* PageManager;
    std::unique_ptr<TQUVInternalDBDirectAccessFile> File;

private:
    TQUVInternalDBDirectAccessFile& OpenFile();
    // Runs `work` under the file lock, waited for through QUVRetry; a failed
    // release raises `unlockCode`.
    template <class Work> auto UnderFileLock(std::int32_t unlockCode, Work work);

    std::int32_t slotCount_ = 0;
};

class TQUVTableLocksFile {
public:
    explicit TQUVTableLocksFile(TQUVDiskPageManager* pageManager);

    // A new file for `slotCount` slots; the object stays open on it.
    std::int32_t CreateFile(std::int32_t slotCount);
    void DropFile();
    void Open(std::int32_t firstPage);
    void Close();
    bool IsOpen() const { return File != nullptr; }

    // The table's identity for the lock manager.
    std::int32_t GetFirstPage() const;
    bool LockFile();
    bool UnlockFile();
    // Whether the file lock is held, here or elsewhere.
    bool IsFileLocked();
    bool SetTableLockByte(std::int32_t slot, std::uint8_t type);
    bool ClearTableLockByte(std::int32_t slot, std::uint8_t type);
    // Whether a slot other than `slot` holds `type`.
    bool OtherSessionHolds(std::int32_t slot, std::uint8_t type);
    // No other slot holds a type incompatible with `type`; with
    // `editLocksAllowed` others' edit locks do not count against type 3.
    bool CanSetTableLock(std::int32_t slot, std::uint8_t type, bool editLocksAllowed);
    bool SetRecordLock(std::int32_t slot, const TQUVLockRecordId& recordId);
    bool ClearRecordLock(std::int32_t slot);
    bool IsRecordLockedByOther(std::int32_t slot, const TQUVLockRecordId& recordId);

    std::int32_t SlotCount() const { return slotCount_; }

    TQUVDiskPageManager* PageManager;
    std::unique_ptr<TQUVInternalDBDirectAccessFile> File;

private:
    TQUVInternalDBDirectAccessFile& OpenFile(std::int32_t nativeCode) const;
    // Whether a slot other than `slot` holds the position of `type`.
    bool OthersHold(TQUVInternalDBDirectAccessFile& file, std::int32_t slot, std::int32_t type);

    std::int32_t slotCount_ = 0;
};
