/*
 * Answers two questions from a file's container tables alone: what a zip's directory declares, and
 * whether a compound file is encrypted. Both paths fetch bytes through ReadAt and give up at the
 * first field that does not fit. The zip path goes from the end record, through the zip64 records
 * when needed, to a walk over the directory. The compound path has TCompoundReader load the
 * allocation table, then the directory that the table leads to; its stream lookups work on what
 * Open kept, so Open must have returned true first.
 */
#include "WordFiles.h"

#include "LittleEndian.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// `n` bytes at `pos`, or an empty array when they are not all in the file.
QByteArray ReadAt(QIODevice& file, std::int64_t pos, std::int64_t n)
{
    // Compares `n` with the room left rather than `pos + n` with the size, because that sum could
    // overflow for a position taken from the file. Asking for zero bytes also gives an empty
    // array, so a caller that allows an empty range must tell it from a failure itself.
    if (pos < 0 || n <= 0 || pos > file.size() || n > file.size() - pos || !file.seek(pos))
        return {};
    QByteArray bytes = file.read(n);
    return bytes.size() == n ? bytes : QByteArray();
}

// ---- zip ----------------------------------------------------------------------------------------

constexpr std::int64_t EndRecordSize = 22;
constexpr std::int64_t EntryHeaderSize = 46;

// The unpacked size an entry declares in its zip64 extra field, which
// holds it when the 32-bit field reads 0xFFFFFFFF.
std::optional<std::uint64_t> Zip64Unpacked(const char* extra, std::int64_t length)
{
    // The field is a run of blocks, each with a 2-byte id, a 2-byte size and that many bytes: a
    // block of size 8 at 0 puts the next one at 12. A block running past the field ends the search
    // without an answer.
    for (std::int64_t p = 0; p + 4 <= length;) {
        const std::uint16_t id = rtl::LoadU16(extra, std::size_t(p));
        const std::uint16_t size = rtl::LoadU16(extra, std::size_t(p + 2));
        if (p + 4 + size > length)
            return std::nullopt;
        if (id == 0x0001 && size >= 8)
            return rtl::LoadU64(extra, std::size_t(p + 4));
        p += 4 + size;
    }
    return std::nullopt;
}

} // namespace

std::optional<TZipListing> ReadZipListing(QIODevice& file)
{
    const std::int64_t size = file.size();
    // The end record closes the file, followed by a comment of at most 64 KB.
    const std::int64_t tailSize = std::min<std::int64_t>(size, EndRecordSize + 0xFFFF);
    const QByteArray tail = ReadAt(file, size - tailSize, tailSize);
    if (tail.isEmpty())
        return std::nullopt;
    // Searches backwards from the last place where a whole record fits, so the match nearest the
    // end wins. The signature may also turn up by chance in a comment, hence the test that the
    // comment length fits in the tail. A file under 22 bytes starts `i` below zero and finds
    // nothing.
    std::int64_t end = -1;
    for (std::int64_t i = tailSize - EndRecordSize; i >= 0 && end < 0; --i)
        if (tail.mid(i, 4) == QByteArrayView("PK\x05\x06", 4) &&
            i + EndRecordSize + rtl::LoadU16(tail.constData(), std::size_t(i + 20)) <= tailSize)
            end = i;
    if (end < 0)
        return std::nullopt;
    const char* record = tail.constData() + end;
    std::uint64_t entries = rtl::LoadU16(record, 10);
    std::uint64_t directorySize = rtl::LoadU32(record, 12);
    std::uint64_t directoryPos = rtl::LoadU32(record, 16);
    // One field at its maximum is enough to take all three values from the zip64 record.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryPos == 0xFFFFFFFF) {
        // Zip64: a locator just before the end record names the zip64 end record.
        const std::int64_t endPos = size - tailSize + end;
        // An end record within the first 20 bytes of the file makes this position negative; ReadAt
        // then returns an empty array and the signature test fails.
        const QByteArray locator = ReadAt(file, endPos - 20, 20);
        if (!locator.startsWith(QByteArrayView("PK\x06\x07", 4)))
            return std::nullopt;
        const std::uint64_t zip64Pos = rtl::LoadU64(locator.constData(), 8);
        if (zip64Pos > std::uint64_t(size))
            return std::nullopt;
        const QByteArray zip64 = ReadAt(file, std::int64_t(zip64Pos), 56);
        if (!zip64.startsWith(QByteArrayView("PK\x06\x06", 4)))
            return std::nullopt;
        entries = rtl::LoadU64(zip64.constData(), 32);
        directorySize = rtl::LoadU64(zip64.constData(), 40);
        directoryPos = rtl::LoadU64(zip64.constData(), 48);
    }
    // The position is tested first so that the subtraction cannot wrap. An entry takes at least 46
    // bytes, so a directory of 100 bytes holds two at most and a count of three is refused before
    // the loop.
    if (directoryPos > std::uint64_t(size) || directorySize > std::uint64_t(size) - directoryPos ||
        entries > directorySize / EntryHeaderSize)
        return std::nullopt;
    const QByteArray directory = ReadAt(file, std::int64_t(directoryPos), std::int64_t(directorySize));
    // A directory of zero bytes is allowed, though ReadAt returns an empty array for it too: a zip
    // without entries gives a listing of zeros.
    if (directory.size() != std::int64_t(directorySize) && directorySize > 0)
        return std::nullopt;
    TZipListing listing;
    const char* data = directory.constData();
    std::int64_t p = 0;
    for (std::uint64_t e = 0; e < entries; ++e) {
        if (p + EntryHeaderSize > directory.size() || QByteArrayView(data + p, 4) != QByteArrayView("PK\x01\x02", 4))
            return std::nullopt;
        std::uint64_t unpacked = rtl::LoadU32(data, std::size_t(p + 24));
        const std::int64_t nameLength = rtl::LoadU16(data, std::size_t(p + 28));
        const std::int64_t extraLength = rtl::LoadU16(data, std::size_t(p + 30));
        const std::int64_t commentLength = rtl::LoadU16(data, std::size_t(p + 32));
        const std::int64_t next = p + EntryHeaderSize + nameLength + extraLength + commentLength;
        // Must come before the extra field is read, since its place and length are the entry's own
        // claims.
        if (next > directory.size())
            return std::nullopt;
        if (unpacked == 0xFFFFFFFF) {
            const std::optional<std::uint64_t> wide =
                Zip64Unpacked(data + p + EntryHeaderSize + nameLength, extraLength);
            if (!wide)
                return std::nullopt;
            unpacked = *wide;
        }
        constexpr std::uint64_t most = std::numeric_limits<std::int64_t>::max();
        // The sum stops at the largest signed value instead of wrapping to a small one. With each
        // size capped at half of that, the unsigned addition stays below 2^64.
        listing.Unpacked = std::int64_t(std::min(most, std::uint64_t(listing.Unpacked) + std::min(unpacked, most / 2)));
        ++listing.Entries;
        p = next;
    }
    return listing;
}

// ---- compound files -------------------------------------------------------------------------------

namespace {

constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t LastSector = 0xFFFFFFFA;
constexpr std::int64_t DirectoryEntrySize = 128;
constexpr int HeaderFatSectors = 109;

// Reads a compound file as a small file system: a table links sectors into chains, and a directory
// of 128-byte entries names the streams. It holds a reference to the device, which must outlive
// it.
class TCompoundReader {
public:
    explicit TCompoundReader(QIODevice& file) : file_(file) {}

    bool Open()
    {
        header_ = ReadAt(file_, 0, 512);
        if (!header_.startsWith(QByteArrayView("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
            return false;
        const char* h = header_.constData();
        const std::uint16_t shift = rtl::LoadU16(h, 0x1E);
        if (shift != 9 && shift != 12)
            return false;
        sectorSize_ = std::int64_t(1) << shift;
        const std::int64_t sectors = file_.size() / sectorSize_;
        const std::int64_t perSector = sectorSize_ / 4;
        // The table has an entry for each sector of the file, a few spare.
        const std::uint32_t fatSectors = rtl::LoadU32(h, 0x2C);
        // Bounds the memory a damaged header can ask for. A 1 MB file with 512-byte sectors has
        // 2048 sectors, 128 table entries to a sector, so at most 2048 / 128 + 8 = 24 table
        // sectors.
        if (fatSectors > std::uint64_t(sectors / perSector + 8))
            return false;
        // The sectors of the allocation table: 109 named in the header,
        // the others in a chain of sectors of their own.
        std::vector<std::uint32_t> fatChain;
        for (int i = 0; i < HeaderFatSectors && fatChain.size() < fatSectors; ++i)
            fatChain.push_back(rtl::LoadU32(h, std::size_t(0x4C + 4 * i)));
        std::uint32_t more = rtl::LoadU32(h, 0x44);
        // Each of these sectors names further table sectors in all but its last four bytes, which
        // hold the number of the next one: 127 names for a 512-byte sector.
        for (std::int64_t hops = 0; fatChain.size() < fatSectors; ++hops) {
            if (more > LastSector || hops > sectors)
                return false;
            const QByteArray sector = ReadAt(file_, Position(more), sectorSize_);
            if (sector.isEmpty())
                return false;
            for (std::int64_t i = 0; i + 1 < perSector && fatChain.size() < fatSectors; ++i)
                fatChain.push_back(rtl::LoadU32(sector.constData(), std::size_t(4 * i)));
            more = rtl::LoadU32(sector.constData(), std::size_t(4 * (perSector - 1)));
        }
        for (const std::uint32_t s : fatChain) {
            const QByteArray sector = ReadAt(file_, Position(s), sectorSize_);
            if (s > LastSector || sector.isEmpty())
                return false;
            for (std::int64_t i = 0; i < perSector; ++i)
                fat_.push_back(rtl::LoadU32(sector.constData(), std::size_t(4 * i)));
        }
        // Chain follows links in fat_, so the directory can be read only once the whole table is
        // loaded.
        std::vector<std::uint32_t> directory;
        if (!Chain(rtl::LoadU32(h, 0x30), directory))
            return false;
        for (const std::uint32_t s : directory) {
            const QByteArray sector = ReadAt(file_, Position(s), sectorSize_);
            if (sector.isEmpty())
                return false;
            for (std::int64_t i = 0; i + DirectoryEntrySize <= sectorSize_; i += DirectoryEntrySize)
                entries_.push_back(sector.mid(i, DirectoryEntrySize));
        }
        return !entries_.empty();
    }

    // The entry of the stream of that name (any case), or an empty array.
    QByteArray Stream(const QString& name) const
    {
        for (const QByteArray& entry : entries_) {
            const std::uint16_t length = rtl::LoadU16(entry.constData(), 0x40);
            // Type 2 is a stream; storages and unused entries are passed over. The length counts
            // bytes with the closing zero: "WordDocument" has 26, and 26 / 2 - 1 gives its 12
            // characters. The limit of 64 keeps the name inside its field.
            if (entry[0x42] != 2 || length < 2 || length > 64)
                continue;
            const QString entryName =
                QString::fromUtf16(reinterpret_cast<const char16_t*>(entry.constData()), length / 2 - 1);
            if (entryName.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        }
        return {};
    }

    // The stream's first `n` bytes (at most 64), or an empty array.
    QByteArray StreamStart(const QByteArray& entry, std::int64_t n) const
    {
        const std::uint32_t start = rtl::LoadU32(entry.constData(), 0x74);
        std::uint64_t size = rtl::LoadU64(entry.constData(), 0x78);
        if (sectorSize_ == 512)
            size &= 0xFFFFFFFF; // version 3 files leave the high half undefined
        if (std::uint64_t(n) > size || n > 64)
            return {};
        // The header's cutoff decides where a stream lives: from that size up it has sectors of
        // its own, and its start is a sector number. Below it, the start counts 64-byte pieces of
        // the mini stream.
        if (size >= rtl::LoadU32(header_.constData(), 0x38))
            return start > LastSector ? QByteArray() : ReadAt(file_, Position(start), n);
        // A small stream lives in the mini stream, in 64-byte pieces kept in
        // the sectors of the root entry's chain.
        std::vector<std::uint32_t> mini;
        if (!Chain(rtl::LoadU32(entries_.front().constData(), 0x74), mini))
            return {};
        // With 512-byte sectors, piece 9 lies at offset 576, which is 64 bytes into the chain's
        // sector 1. As `n` is at most 64 and a piece does not straddle sectors, one read is enough
        // and the mini stream's own table is not needed.
        const std::uint64_t offset = std::uint64_t(start) * 64;
        const std::uint64_t index = offset / std::uint64_t(sectorSize_);
        if (index >= mini.size())
            return {};
        return ReadAt(file_, Position(mini[index]) + std::int64_t(offset % std::uint64_t(sectorSize_)), n);
    }

private:
    // The header takes the place of one sector, so sector 0 starts at 512 or 4096. Widening before
    // the addition keeps the largest sector number from wrapping to 0.
    std::int64_t Position(std::uint32_t sector) const { return (std::int64_t(sector) + 1) * sectorSize_; }

    // The sectors of the chain from `start`; false when it leaves the
    // table or loops.
    bool Chain(std::uint32_t start, std::vector<std::uint32_t>& sectors) const
    {
        // The bound is tested before `s` is used as an index. A chain without a loop cannot have
        // more sectors than the table has entries, so reaching that count means a loop. A start of
        // EndOfChain gives an empty chain and true.
        for (std::uint32_t s = start; s != EndOfChain; s = fat_[s]) {
            if (s >= fat_.size() || sectors.size() >= fat_.size())
                return false;
            sectors.push_back(s);
        }
        return true;
    }

    QIODevice& file_;
    QByteArray header_;
    std::int64_t sectorSize_ = 512;
    // For each sector, the number of the one that follows it in its chain.
    std::vector<std::uint32_t> fat_;
    // In directory order; the first is the root entry, on which StreamStart relies.
    std::vector<QByteArray> entries_;
};

} // namespace

bool IsPasswordProtectedCompoundFile(QIODevice& file)
{
    TCompoundReader reader(file);
    if (!reader.Open())
        return false;
    // The stream's presence alone settles it; its content is not read.
    if (!reader.Stream(QStringLiteral("EncryptedPackage")).isEmpty())
        return true;
    const QByteArray word = reader.Stream(QStringLiteral("WordDocument"));
    if (word.isEmpty())
        return false;
    // The document's first bytes: its signature (Word 6 and later), and at
    // 10 its flags, 0x0100 set when it is encrypted.
    const QByteArray start = reader.StreamStart(word, 12);
    if (start.size() != 12)
        return false;
    const std::uint16_t ident = rtl::LoadU16(start.constData(), 0);
    return (ident == 0xA5EC || ident == 0xA5DC) && (rtl::LoadU16(start.constData(), 10) & 0x0100) != 0;
}
