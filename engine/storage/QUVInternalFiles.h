// Internal files: byte strings that a database keeps in a chain of pages of
// one page type, linked through the page header's NextPage (-1 ends it). The
// first page's data area starts with a 10-byte header; the file's stored
// bytes follow it and go on at data offset 0 of each following page.
//
//   data offset 0  byte   header length (10)
//               1  int32  stored size (transacted: after compression; direct: the file's size)
//               5  int32  original size (transacted: before compression; direct: 0)
//               9  byte   compression algorithm (transacted; direct: 0)
//
// A transacted file goes through the page cache under a session, so its
// changes show to others when that session commits; it may be compressed.
// A direct file is created through the cache but then read, written and
// byte-locked in place in the database file, so every change shows at once;
// its pages are never enciphered.
//
// The system directory is the transacted file that starts at page 2; it
// lists the first pages of the database's system files.
#pragma once

#include <cstdint>
#include <vector>

#include "QUVTypes.h"
#include "QUVStorageErrors.h"

class TQUVPageManager;
class TQUVDiskPageManager;
class TQUVPageGuard;

inline constexpr std::int32_t QUVInternalFileHeaderLength = 10;
// A transacted file whose header sizes cannot be true (see GetInfo).
inline constexpr TQUVError QUVInternalFileDamagedSizeCode = QUVErrInternalFileDamagedSize;
// The most plain bytes a stored (deflated) byte of a transacted file stands
// for: deflate's largest expansion. A file claiming more is damaged.
inline constexpr std::int64_t QUVInternalFileMaxExpansion = 1032;
inline constexpr std::int32_t QUVSystemDirectoryPageNo = 2;

// Pages a chain needs for `storedSize` bytes after the header, with `dataSize`
// bytes of data per page (an empty file needs one).
std::int32_t QUVInternalFilePageCount(std::int32_t storedSize, std::int32_t dataSize);

class TQUVInternalDBTransactedAccessFile {
public:
    TQUVInternalDBTransactedAccessFile(TQUVPageManager* pageManager, std::int16_t pageType);

    void CreateFile(std::int32_t sessionId);
    // -1 keeps the first page as it is.
    void Open(std::int32_t firstPage);
    // Schedules every page of the chain for freeing at the session's commit
    // and closes the file.
    void DeleteFile(std::int32_t sessionId, std::int32_t firstPage);
    // The header's sizes and algorithm. Sizes that cannot be true (negative,
    // an uncompressed file whose sizes differ, more plain bytes than the
    // stored ones can expand to) raise QUVInternalFileDamagedSizeCode, so that
    // no reader sizes a buffer by them.
    void GetInfo(std::int32_t sessionId, bool revalidate, std::int32_t& storedSize, bool& justRead,
                 std::uint8_t& algorithm, std::int32_t& originalSize);
    // The original size, once the chain is known to hold the stored bytes (30388).
    std::int32_t GetOriginalSize(std::int32_t sessionId);
    // Grows or cuts the chain to hold `storedSize` bytes and records the sizes
    // and the algorithm; pages cut off are scheduled for freeing. Returns the
    // first page, still pinned.
    TQUVPageGuard SetSize(std::int32_t sessionId, std::int32_t storedSize, std::uint8_t algorithm, std::int32_t originalSize);
    // Reads the first `count` bytes of the contents (decompressed).
    void ReadFile(std::int32_t sessionId, void* buffer, bool revalidate, std::int32_t count);
    // The contents as stored (compressed when the algorithm is not 0), with
    // the header's algorithm and original size; Expand turns them into the contents.
    void ReadStored(std::int32_t sessionId, bool revalidate, std::vector<std::uint8_t>& stored,
                    std::uint8_t& algorithm, std::int32_t& originalSize);
    // The whole contents, unless they are longer than `maxSize` (false,
    // nothing read; `originalSize` tells their length): the first page read
    // with `revalidate`, the pages behind it with revalidation when the first
    // one had just been read from the file. `firstPage`, where given,
    // receives the first page's change stamp (0 for pages without a header)
    // and whether it was just read from the file.
    struct TFirstPage {
        std::int32_t Stamp = 0;
        bool JustRead = false;
    };
    bool ReadContents(std::int32_t sessionId, bool revalidate, std::int32_t maxSize, std::vector<std::uint8_t>& contents,
                      std::int32_t& originalSize, TFirstPage* firstPage = nullptr);
    // The first `count` bytes of the contents from stored bytes of that
    // algorithm and original size; 20189 when they do not expand to them.
    static void Expand(std::uint8_t algorithm, const void* stored, std::int32_t storedSize, std::int32_t originalSize,
                       void* buffer, std::int32_t count);
    // Replaces the contents with `count` bytes, compressed unless algorithm is 0.
    void WriteFile(std::int32_t sessionId, const void* buffer, std::uint8_t level, std::uint8_t algorithm,
                   std::int32_t count);

    TQUVPageManager* PageManager;
    std::int32_t FirstPage = -1;
    std::int16_t PageType;

private:
    struct TFileHeader;
    void RequireOpen(const char* operation) const;
    // The first page, pinned, and its header; sizes that cannot be true as for GetInfo.
    TQUVPageGuard PinFirstPage(std::int32_t sessionId, bool revalidate, TFileHeader& header);
    // The chain pages that hold `count` stored bytes, once the chain
    // is known to hold them (30388); none, with `first` still pinned, when
    // they fit behind its header.
    std::vector<std::int32_t> StoredPages(std::int32_t sessionId, bool revalidate, TQUVPageGuard& first,
                                          std::int32_t count);
    // Copies the first `count` stored bytes from the pages StoredPages found into `target`.
    void CopyStored(std::int32_t sessionId, bool revalidate, const TQUVPageGuard& first,
                    const std::vector<std::int32_t>& pages, std::int32_t count, std::uint8_t* target);
    // The first `count` bytes of the contents into `target`: copied from the
    // pages, expanded first when the file is compressed.
    void CopyContents(std::int32_t sessionId, bool revalidate, const TQUVPageGuard& first,
                      const std::vector<std::int32_t>& pages, const TFileHeader& header, void* target,
                      std::int32_t count);
    // The chain's pages in order, at most `limit` of them (all when negative);
    // a page met twice raises 30384.
    std::vector<std::int32_t> ChainPages(std::int32_t sessionId, bool revalidate, std::int32_t limit);
    // The pages that hold `storedSize` bytes; 30388 when the chain is shorter.
    std::vector<std::int32_t> StoredChain(std::int32_t sessionId, bool revalidate, std::int32_t storedSize);
};

class TQUVInternalDBDirectAccessFile {
public:
    TQUVInternalDBDirectAccessFile(TQUVDiskPageManager* pageManager, std::int16_t pageType);

    // Creates a file of `size` bytes for the system session; its pages reach
    // the database file when that session commits. The file is not opened.
    void CreateFile(std::int32_t size);
    // -1 keeps the first page as it is; loads the page list.
    void Open(std::int32_t firstPage);
    void DeleteFile(std::int32_t firstPage);
    // The stored size, read from the file.
    std::int32_t GetSize();
    // The 40-byte page header of `pageNo` from the file, without its first
    // byte when `skipFirstByte` (left 0); 20155 for another page type.
    void ReadPageHeader(std::int32_t pageNo, std::uint8_t* header, bool skipFirstByte);
    void LoadPageList();
    // The page of stored byte `position` and its offset in the page (page header included).
    void Seek(std::int32_t position, std::int32_t& pageNo, std::int32_t& pageOffset);
    void DirectReadBuffer(void* buffer, std::int32_t count, std::int32_t position);
    void DirectWriteBuffer(const void* buffer, std::int32_t count, std::int32_t position);
    // The first byte of the first page serves as the lock of the whole file.
    bool LockFile();
    bool UnlockFile();
    // Whether the file lock is held, by this handle or another.
    bool IsFileLocked();
    bool LockByte(std::int32_t position);
    bool UnlockByte(std::int32_t position);
    bool IsByteLocked(std::int32_t position);
    // Whether any byte of the range is locked, by this handle or another.
    bool IsRegionLocked(std::int32_t position, std::int32_t count);

    TQUVDiskPageManager* PageManager;
    std::int32_t FirstPage = -1;
    std::int16_t PageType;
    std::int32_t Size = 0;
    TQUVIntegerArray PageList{0, 10, 10000};

private:
    void RequireOpen(const char* operation) const;
    std::int32_t NextPageOf(std::int32_t pageNo, bool skipFirstByte);
    void Transfer(void* buffer, std::int32_t count, std::int32_t position, bool write);
};

// One entry of the system directory: the kind of a system file and its first page.
struct TQUVSystemDirectoryEntry {
    std::uint8_t Kind = 0;  // 1 table list, 2 active sessions
    std::int32_t FirstPage = -1;
};

inline constexpr std::uint8_t QUVTableListEntryKind = 1;
inline constexpr std::uint8_t QUVActiveSessionsEntryKind = 2;
inline constexpr std::int32_t QUVSystemDirectoryEntrySize = 5;

class TQUVSystemDirectory {
public:
    explicit TQUVSystemDirectory(TQUVPageManager* pageManager);

    // Creates the directory's file, which must get page 2.
    void CreateNew();
    void Load();
    void Save();
    void AddEntry(std::uint8_t kind, std::int32_t firstPage);
    // The first page of the first entry of that kind; -1 when none.
    std::int32_t FindEntry(std::uint8_t kind) const;

    TQUVPageManager* PageManager;
    TQUVInternalDBTransactedAccessFile File;
    std::vector<TQUVSystemDirectoryEntry> Entries;
};
