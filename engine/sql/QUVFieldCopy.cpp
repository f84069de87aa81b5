#include "QUVFieldCopy.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "DBConsts.h"
#include "DBError.h"
#include "DataSet.h"
#include "Fields.h"
#include "LittleEndian.h"

namespace {

// A picture BLOB may start with this header: 16-bit 1, 16-bit 0x0100, then
// the 32-bit count of the bytes after the header.
constexpr std::size_t GraphicHeaderSize = 8;

std::unique_ptr<rtl::TStream> OpenBlob(db::TField& field, db::TBlobStreamMode mode) {
    std::unique_ptr<rtl::TStream> stream = field.DataSet()->CreateBlobStream(&field, mode);
    if (!stream) db::DatabaseErrorFmt(db::SFieldAccessError, {field.DisplayName(), "BLOB"}, &field);
    return stream;
}

std::vector<std::uint8_t> ReadBlob(db::TField& field) {
    std::unique_ptr<rtl::TStream> stream = OpenBlob(field, db::TBlobStreamMode::bmRead);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (std::int32_t n; (n = stream->Read(chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    return bytes;
}

void WriteBlob(db::TField& field, const std::uint8_t* bytes, std::size_t count) {
    std::unique_ptr<rtl::TStream> stream = OpenBlob(field, db::TBlobStreamMode::bmWrite);
    stream->SetSize(0);
    while (count > 0) {
        const auto step = static_cast<std::int32_t>(std::min<std::size_t>(count, 1 << 30));
        const std::int32_t written = stream->Write(bytes, step);
        if (written <= 0) db::DatabaseErrorFmt(db::SFieldAccessError, {field.DisplayName(), "BLOB"}, &field);
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

bool HasGraphicHeader(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= GraphicHeaderSize && rtl::LoadU16(bytes.data()) == 1 &&
           rtl::LoadU16(bytes.data(), 2) == 0x0100 &&
           rtl::LoadU32(bytes.data(), 4) == bytes.size() - GraphicHeaderSize;
}

bool SameBytes(db::TField& source, db::TField& target) {
    return !target.IsNull() && target.AsBytes() == source.AsBytes();
}

} // namespace

void QUVCopyFieldValue(db::TField& source, db::TField& target) {
    // A Null source leaves a Null target, whatever the types: a zero or an
    // empty BLOB would be a value the source never had.
    if (source.IsNull()) {
        target.Clear();
        return;
    }
    if (source.DataType() == db::ftVarBytes) {
        if (!SameBytes(source, target)) target.SetAsVariant(source.AsVariant());
        return;
    }
    if (source.DataType() == db::ftLargeint) {
        target.SetAsLargeInt(source.AsLargeInt());
        return;
    }
    if (source.IsBlob() && target.IsBlob()) {
        const std::vector<std::uint8_t> bytes = ReadBlob(source);
        const std::size_t skip = HasGraphicHeader(bytes) ? GraphicHeaderSize : 0;
        WriteBlob(target, bytes.data() + skip, bytes.size() - skip);
        return;
    }
    if (source.DataType() == db::ftWideString && target.IsBlob()) {
        const std::u16string text = source.AsWideString();
        std::vector<std::uint8_t> bytes(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) rtl::StoreU16(bytes.data(), 2 * i, text[i]);
        WriteBlob(target, bytes.data(), bytes.size());
        return;
    }
    if (target.DataType() == db::ftWideString && source.IsBlob()) {
        const std::vector<std::uint8_t> bytes = ReadBlob(source);
        std::u16string text(bytes.size() / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = rtl::LoadU16(bytes.data(), 2 * i);
        target.SetAsWideString(text);
        return;
    }
    if (target.DataType() == db::ftLargeint) {
        // Read as 64 bits: a wider number must not be cut to 32.
        target.SetAsLargeInt(source.AsLargeInt());
        return;
    }
    target.SetAsVariant(source.AsVariant());
}
