/*
 * Holds the descriptions of fields, indexes and constraints together with the lists that own them,
 * and moves them to and from a binary stream. Loading and saving mirror each other member by
 * member, with an error code at every read and write, and a count read from a stream is bounded by
 * the bytes left before a loop runs on it. Copying a list reuses definitions that cleared or freed
 * lists left in a per-thread store. For fields, sizes are computed first; CalculateFieldOffsets
 * then lays out the record and builds the plan that turns a stored record into its memory form.
 */
#include "QUVDefinitions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "CaseMapping.h"
#include "QUVEngineServices.h"
#include "QUVExcept.h"
#include "QUVStreams.h"
#include "QUVTypesRoutines.h"
#include "QUVVariant.h"
#include "RtlExcept.h"
#include "QUVStorageErrors.h"

namespace {

// ---- checked stream values -------------------------------------------------

template <typename T>
void Put(rtl::TStream& stream, T value, std::int32_t code) {
    // The value goes out as its own bytes in the machine's byte order, so T must be a plain type
    // of fixed width. Changing the type of an argument changes the stored form, which is why
    // callers cast bools to uint8 and sizes to int32 first.
    WriteStreamChecked(&value, sizeof(T), stream, code);
}

template <typename T>
T Get(rtl::TStream& stream, std::int32_t code) {
    T value{};
    ReadStreamChecked(&value, sizeof(T), stream, code);
    return value;
}

void PutBytes(rtl::TStream& stream, const void* bytes, std::int32_t count, std::int32_t code) {
    if (count > 0) WriteStreamChecked(bytes, count, stream, code);
}

std::string GetBytes(rtl::TStream& stream, std::int32_t count, std::int32_t code) {
    // The count must not be negative, since the cast would turn it into a huge allocation. The
    // callers take it from a uint8 or check its range first.
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (count > 0) ReadStreamChecked(bytes.data(), count, stream, code);
    return bytes;
}

[[noreturn]] void Damaged(std::int32_t code, const std::string& what) {
    throw EQUVException(code, QUVDamagedMetadataMessage, {what});
}

std::int64_t Remaining(rtl::TStream& stream) {
    const std::int64_t position = stream.Position();
    // A position past the end counts as nothing left instead of a negative number.
    return std::max<std::int64_t>(0, stream.Size() - position);
}

// A count of items of at least `minItemSize` bytes each that the rest of the
// stream must be able to hold.
std::int32_t ReadItemCount(rtl::TStream& stream, std::int32_t code, std::int32_t minItemSize, const char* what) {
    // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
    // overflowing. With 46 bytes as the least size of a stored field, 460 bytes left admit at most
    // 10 definitions, and a count of 11 is reported as damage before anything is allocated for it.
    // A negative count passes and is returned as it is; the loops over it then run no turn.
    const auto count = Get<std::int32_t>(stream, code);
    if (count > 0 && count > Remaining(stream) / minItemSize)
        Damaged(code, rtl::Format("%s count %d exceeds the %d bytes left", {what, count, Remaining(stream)}));
    return count;
}

// The limit is in bytes, not characters. The message carries only the first 32 bytes of the name,
// so an overlong one cannot flood it.
void CheckNameLength(const std::string& name, std::int32_t maxLength, std::int32_t code) {
    if (static_cast<std::int64_t>(name.size()) > maxLength)
        throw EQUVException(code, QUVNameTooLongMessage,
                            {name.substr(0, 32) + "...", static_cast<std::int32_t>(name.size()), maxLength});
}

// Byte length, then the characters.
void PutName(rtl::TStream& stream, const std::string& name, std::int32_t lengthCode, std::int32_t charsCode) {
    // The check comes before the first write, so a refused name leaves nothing of itself in the
    // stream, and before the cast to one byte, which would otherwise store a shortened length.
    CheckNameLength(name, QUVMaxNameLength, lengthCode);
    Put(stream, static_cast<std::uint8_t>(name.size()), lengthCode);
    PutBytes(stream, name.data(), static_cast<std::int32_t>(name.size()), charsCode);
}

std::string GetName(rtl::TStream& stream, std::int32_t lengthCode, std::int32_t charsCode) {
    return GetBytes(stream, Get<std::uint8_t>(stream, lengthCode), charsCode);
}

// Byte N = length + 1, then N bytes: the length byte and the characters.
void PutByteCountedName(rtl::TStream& stream, const std::string& name, std::int32_t countCode,
                        std::int32_t bytesCode) {
    // The count includes the length byte that follows it: "AB" is stored as 3, 2, 'A', 'B' and an
    // empty name as 1, 0. Both bytes describe the same length, which lets GetByteCountedName check
    // one against the other.
    CheckNameLength(name, QUVMaxConstraintShortNameLength, countCode);
    const auto length = static_cast<std::uint8_t>(name.size());
    Put(stream, static_cast<std::uint8_t>(length + 1), countCode);
    Put(stream, length, bytesCode);
    PutBytes(stream, name.data(), length, bytesCode);
}

std::string GetByteCountedName(rtl::TStream& stream, std::int32_t countCode, std::int32_t bytesCode) {
    const auto count = Get<std::uint8_t>(stream, countCode);
    if (count == 0) return {};  // how a 255-character name came out of the one-byte count; nothing follows
    const std::string bytes = GetBytes(stream, count, bytesCode);
    // The count is at least 1 here, so bytes[0] exists. It has to repeat the count less one; the
    // cast keeps a length above 127 from turning negative where char is signed.
    if (static_cast<std::uint8_t>(bytes[0]) != count - 1)
        Damaged(bytesCode, rtl::Format("name length %d in a name of %d bytes", {static_cast<std::uint8_t>(bytes[0]), count}));
    return bytes.substr(1);
}

// Int32 N = length + 1, then N bytes: the length byte and the characters.
void PutIntCountedName(rtl::TStream& stream, const std::string& name, std::int32_t countCode,
                       std::int32_t bytesCode) {
    CheckNameLength(name, QUVMaxNameLength, countCode);
    const auto length = static_cast<std::uint8_t>(name.size());
    Put(stream, static_cast<std::int32_t>(length + 1), countCode);
    Put(stream, length, bytesCode);
    PutBytes(stream, name.data(), length, bytesCode);
}

std::string GetIntCountedName(rtl::TStream& stream, std::int32_t countCode, std::int32_t bytesCode) {
    const auto count = Get<std::int32_t>(stream, countCode);
    // The range is checked before the bytes are read: the lower bound guarantees the length byte
    // that bytes[0] reads below, the upper one keeps a damaged count from asking for a huge
    // string.
    if (count < 1 || count > QUVMaxNameLength + 1) Damaged(countCode, rtl::Format("name size %d", {count}));
    const std::string bytes = GetBytes(stream, count, bytesCode);
    if (static_cast<std::uint8_t>(bytes[0]) != count - 1)
        Damaged(bytesCode, rtl::Format("name length %d in a name of %d bytes", {static_cast<std::uint8_t>(bytes[0]), count}));
    return bytes.substr(1);
}

// Folds only the letters A to Z, independent of any locale; every other byte, including those of
// non-ASCII characters, has to match exactly. The lists' own name search uses rtl::AnsiSameText
// instead.
bool SameTextAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// `last` is the highest index allowed, itself included. Callers that need an existing item pass
// the count less one, so an empty list refuses every index; Insert passes the count, which also
// allows the place behind the last item.
void CheckIndex(std::int32_t index, std::int32_t last) {
    if (index < 0 || index > last) throw std::out_of_range(rtl::Format("List index out of bounds (%d)", {index}));
}

// Record sizes and offsets are summed in 64 bits and narrowed only here, so a sum past the int32
// range raises EIntOverflow instead of wrapping. TQUVFieldDefs::LoadFromStream turns that into a
// report of damaged metadata.
std::int32_t CheckedRecordSize(std::int64_t size) {
    if (size > INT32_MAX) throw rtl::EIntOverflow();
    return static_cast<std::int32_t>(size);
}

// `source` as a T: by its class's identity when it is exactly a T (a copy
// between lists of one kind, with no search of the class hierarchy), else as
// dynamic_cast finds it. Equal type names at one address are one class.
template <typename T>
const T* AsDefinition(const TQUVMetaObjectDef& source) {
    if (typeid(source).name() == typeid(T).name()) return static_cast<const T*>(&source);
    // Null for a source of an unrelated class; the Assign methods then stop after the name and the
    // object id that the base class copied.
    return dynamic_cast<const T*>(&source);
}

// Smallest stored forms, to bound the counts read from a stream.
constexpr std::int32_t kMinFieldDefSize = 5 + 6 + 33 + 2;
// Name and object id take at least 5 bytes (length byte of an empty name, int32 id). The 11 are
// kind, unique and primary at one byte each, then the int32 column count and root page number.
// These sums must follow any change of the stored forms: one too large would refuse valid streams.
constexpr std::int32_t kMinIndexDefSize = 5 + 11;
// An empty name's length byte, the two flag bytes and the int32 MaxIndexedSize.
constexpr std::int32_t kMinIndexColumnSize = 7;
// Type byte, name and object id, three int32 ids and three one-byte name counts. That is the
// smallest case, NOT NULL; the unique form, with its int32 name counts, and the check form, with
// its two bounds, are never smaller.
constexpr std::int32_t kMinConstraintDefSize = 1 + 5 + 12 + 3;
// An int32 field id, the int32 name count and the length byte of an empty name.
constexpr std::int32_t kMinConstraintColumnSize = 9;

// Codes of the NOT NULL and CHECK stored forms: write, read.
struct TNamedPairCodes {
    std::int32_t ReservedId[2], TableId[2], TargetId[2];
    std::int32_t ReservedName[2][2], TableName[2][2], TargetName[2][2];  // [write/read][count/bytes]
};

constexpr TNamedPairCodes kNotNullCodes{{QUVErrConstraintDefNotNullWriteReservedId, QUVErrConstraintDefNotNullReadReservedId},
                                        {QUVErrConstraintDefNotNullWriteTableId, QUVErrConstraintDefNotNullReadTableId},
                                        {QUVErrConstraintDefNotNullWriteTargetId, QUVErrConstraintDefNotNullReadTargetId},
                                        {{QUVErrConstraintDefNotNullWriteReservedNameLength, QUVErrConstraintDefNotNullWriteReservedNameChars}, {QUVErrConstraintDefNotNullReadReservedNameLength, QUVErrConstraintDefNotNullReadReservedNameChars}},
                                        {{QUVErrConstraintDefNotNullWriteTableNameLength, QUVErrConstraintDefNotNullWriteTableNameChars}, {QUVErrConstraintDefNotNullReadTableNameLength, QUVErrConstraintDefNotNullReadTableNameChars}},
                                        {{QUVErrConstraintDefNotNullWriteTargetNameLength, QUVErrConstraintDefNotNullWriteTargetNameChars}, {QUVErrConstraintDefNotNullReadTargetNameLength, QUVErrConstraintDefNotNullReadTargetNameChars}}};
constexpr TNamedPairCodes kCheckCodes{{QUVErrConstraintDefCheckWriteReservedId, QUVErrConstraintDefCheckReadReservedId},
                                      {QUVErrConstraintDefCheckWriteTableId, QUVErrConstraintDefCheckReadTableId},
                                      {QUVErrConstraintDefCheckWriteTargetId, QUVErrConstraintDefCheckReadTargetId},
                                      {{QUVErrConstraintDefCheckWriteReservedNameLength, QUVErrConstraintDefCheckWriteReservedNameChars}, {QUVErrConstraintDefCheckReadReservedNameLength, QUVErrConstraintDefCheckReadReservedNameChars}},
                                      {{QUVErrConstraintDefCheckWriteTableNameLength, QUVErrConstraintDefCheckWriteTableNameChars}, {QUVErrConstraintDefCheckReadTableNameLength, QUVErrConstraintDefCheckReadTableNameChars}},
                                      {{QUVErrConstraintDefCheckWriteTargetNameLength, QUVErrConstraintDefCheckWriteTargetNameChars}, {QUVErrConstraintDefCheckReadTargetNameLength, QUVErrConstraintDefCheckReadTargetNameChars}}};

// All three ids come first, then the three names. LoadNamedPairs reads in the same order, and
// since the stream holds no tags between the values, the two have to change together. Index 0 of
// every code pair is for writing, index 1 for reading.
void SaveNamedPairs(rtl::TStream& stream, const TQUVConstraintDef& d, const TNamedPairCodes& c) {
    Put(stream, d.ReservedId, c.ReservedId[0]);
    Put(stream, d.TableId, c.TableId[0]);
    Put(stream, d.TargetId, c.TargetId[0]);
    PutByteCountedName(stream, d.ReservedName, c.ReservedName[0][0], c.ReservedName[0][1]);
    PutByteCountedName(stream, d.TableName, c.TableName[0][0], c.TableName[0][1]);
    PutByteCountedName(stream, d.TargetName, c.TargetName[0][0], c.TargetName[0][1]);
}

void LoadNamedPairs(rtl::TStream& stream, TQUVConstraintDef& d, const TNamedPairCodes& c) {
    d.ReservedId = Get<std::int32_t>(stream, c.ReservedId[1]);
    d.TableId = Get<std::int32_t>(stream, c.TableId[1]);
    d.TargetId = Get<std::int32_t>(stream, c.TargetId[1]);
    d.ReservedName = GetByteCountedName(stream, c.ReservedName[1][0], c.ReservedName[1][1]);
    d.TableName = GetByteCountedName(stream, c.TableName[1][0], c.TableName[1][1]);
    d.TargetName = GetByteCountedName(stream, c.TargetName[1][0], c.TargetName[1][1]);
}

} // namespace

// ---- TQUVMetaObjectDef -----------------------------------------------------

void TQUVMetaObjectDef::Assign(const TQUVMetaObjectDef& source) {
    // The Assign methods of the derived classes call this first, so the name and the id are taken
    // over even from a source of another class.
    Name = source.Name;
    ObjectId = source.ObjectId;
}

void TQUVMetaObjectDef::LoadFromStream(rtl::TStream& stream) {
    Name = GetName(stream, QUVErrMetaObjectDefLoadFromStreamReadNameNameLength, QUVErrMetaObjectDefLoadFromStreamReadNameNameChars);
    ObjectId = Get<std::int32_t>(stream, QUVErrMetaObjectDefLoadFromStreamReadObjectId);
}

void TQUVMetaObjectDef::SaveToStream(rtl::TStream& stream) const {
    PutName(stream, Name, QUVErrMetaObjectDefSaveToStreamWriteNameNameLength, QUVErrMetaObjectDefSaveToStreamWriteNameNameChars);
    Put(stream, ObjectId, QUVErrMetaObjectDefSaveToStreamWriteObjectId);
}

// ---- TQUVFieldDef ----------------------------------------------------------

TQUVFieldDef::TQUVFieldDef() : DefaultValue(std::make_unique<TQUVVariant>(bdtUnknown)) {}

TQUVFieldDef::~TQUVFieldDef() = default;

// Copies the computed sizes and offsets too, so a copy needs no new CalculateSizes. FieldNo is not
// copied; AddSpareCopy sets it to 0 for that reason. A new member of the class has to be added
// here, or a reused definition would keep the value of its former life.
void TQUVFieldDef::Assign(const TQUVMetaObjectDef& source) {
    TQUVMetaObjectDef::Assign(source);
    const auto* s = AsDefinition<TQUVFieldDef>(source);
    if (!s) return;
    BaseType = s->BaseType;
    AdvancedType = s->AdvancedType;
    Size = s->Size;
    DiskDataSize = s->DiskDataSize;
    MemoryDataSize = s->MemoryDataSize;
    DiskOffset = s->DiskOffset;
    MemoryOffset = s->MemoryOffset;
    BlobCompressionAlgorithm = s->BlobCompressionAlgorithm;
    BlobCompressionMode = s->BlobCompressionMode;
    BlobBlockSize = s->BlobBlockSize;
    AutoincIncrement = s->AutoincIncrement;
    AutoincInitialValue = s->AutoincInitialValue;
    AutoincMinValue = s->AutoincMinValue;
    AutoincMaxValue = s->AutoincMaxValue;
    AutoincCycled = s->AutoincCycled;
    DefaultValue->Assign(*s->DefaultValue, true);
    // The parsed expression is rebuilt from the default value instead of being copied, so it has
    // to come after DefaultValue has been assigned.
    UpdateDefaultExpression();
}

// Sizes and offsets are not in the stream: the sizes are computed at the end from base type and
// size, the offsets later by TQUVFieldDefs::CalculateFieldOffsets. The members are overwritten as
// they are read, so a load that raises leaves this definition partly filled; LoadItems adds a
// definition to its list only after this returned.
void TQUVFieldDef::LoadFromStream(rtl::TStream& stream) {
    TQUVMetaObjectDef::LoadFromStream(stream);
    BaseType = Get<std::uint8_t>(stream, QUVErrFieldDefLoadFromStreamReadBaseType);
    AdvancedType = Get<std::uint8_t>(stream, QUVErrFieldDefLoadFromStreamReadAdvancedType);
    Size = Get<std::int32_t>(stream, QUVErrFieldDefLoadFromStreamReadSize);
    // Checked before IsBlob and the string test, because the base type decides which bytes come
    // next: the three BLOB values are present only for BLOB fields.
    if (BaseType < bdtChar || BaseType > bdtVarBytes) Damaged(QUVErrFieldDefLoadFromStreamReadBaseType, rtl::Format("base type %d", {BaseType}));
    const bool sized = QUVIsStringType(BaseType) || BaseType == bdtBytes || BaseType == bdtVarBytes;
    // Only types whose length comes from Size are held to this; for the other types the stored
    // value is taken as it stands.
    if (sized && Size < 0) Damaged(QUVErrFieldDefLoadFromStreamReadSize, rtl::Format("size %d of field '%s'", {Size, Name}));
    if (IsBlob()) {
        BlobCompressionAlgorithm = Get<std::uint8_t>(stream, QUVErrFieldDefLoadFromStreamReadBlobCompressionAlgorithm);
        BlobCompressionMode = Get<std::uint8_t>(stream, QUVErrFieldDefLoadFromStreamReadBlobCompressionMode);
        BlobBlockSize = Get<std::int32_t>(stream, QUVErrFieldDefLoadFromStreamReadBlobBlockSize);
        if (BlobCompressionAlgorithm > 3)
            Damaged(QUVErrFieldDefLoadFromStreamReadBlobCompressionAlgorithm, rtl::Format("compression algorithm %d", {BlobCompressionAlgorithm}));
        if (BlobCompressionMode > 9) Damaged(QUVErrFieldDefLoadFromStreamReadBlobCompressionMode, rtl::Format("compression mode %d", {BlobCompressionMode}));
        if (BlobBlockSize < 0) Damaged(QUVErrFieldDefLoadFromStreamReadBlobBlockSize, rtl::Format("BLOB block size %d", {BlobBlockSize}));
    }
    AutoincIncrement = Get<std::int64_t>(stream, QUVErrFieldDefLoadFromStreamReadAutoincIncrement);
    AutoincInitialValue = Get<std::int64_t>(stream, QUVErrFieldDefLoadFromStreamReadAutoincInitialValue);
    AutoincMinValue = Get<std::int64_t>(stream, QUVErrFieldDefLoadFromStreamReadAutoincMinValue);
    AutoincMaxValue = Get<std::int64_t>(stream, QUVErrFieldDefLoadFromStreamReadAutoincMaxValue);
    AutoincCycled = Get<std::uint8_t>(stream, QUVErrFieldDefLoadFromStreamReadAutoincCycled) != 0;
    DefaultValue->LoadFromStream(stream);
    UpdateDefaultExpression();
    // A size too large to be computed with is a property of the damaged stream here, so the
    // overflow is reported with the code of the size and the field's name instead of escaping as
    // an arithmetic error.
    try {
        CalculateSizes();
    } catch (const rtl::EIntOverflow&) {
        Damaged(QUVErrFieldDefLoadFromStreamReadSize, rtl::Format("size %d of field '%s'", {Size, Name}));
    }
}

void TQUVFieldDef::SaveToStream(rtl::TStream& stream) const {
    TQUVMetaObjectDef::SaveToStream(stream);
    Put(stream, BaseType, QUVErrFieldDefSaveToStreamWriteBaseType);
    Put(stream, AdvancedType, QUVErrFieldDefSaveToStreamWriteAdvancedType);
    Put(stream, Size, QUVErrFieldDefSaveToStreamWriteSize);
    // The same condition as in LoadFromStream. Both depend on BaseType, which is already written
    // at this point, so the reader knows whether these 6 bytes follow.
    if (IsBlob()) {
        Put(stream, BlobCompressionAlgorithm, QUVErrFieldDefSaveToStreamWriteBlobCompressionAlgorithm);
        Put(stream, BlobCompressionMode, QUVErrFieldDefSaveToStreamWriteBlobCompressionMode);
        Put(stream, BlobBlockSize, QUVErrFieldDefSaveToStreamWriteBlobBlockSize);
    }
    Put(stream, AutoincIncrement, QUVErrFieldDefSaveToStreamWriteAutoincIncrement);
    Put(stream, AutoincInitialValue, QUVErrFieldDefSaveToStreamWriteAutoincInitialValue);
    Put(stream, AutoincMinValue, QUVErrFieldDefSaveToStreamWriteAutoincMinValue);
    Put(stream, AutoincMaxValue, QUVErrFieldDefSaveToStreamWriteAutoincMaxValue);
    Put(stream, static_cast<std::uint8_t>(AutoincCycled ? 1 : 0), QUVErrFieldDefSaveToStreamWriteAutoincCycled);
    DefaultValue->SaveToStream(stream);
}

// The base type is derived from the advanced one, and a type without a base type is refused. Size
// and the two data sizes are set only for a type that passed. The offsets of the owning list are
// not touched and have to be calculated again.
void TQUVFieldDef::SetDataType(QUVAdvancedDataType advancedType, std::int32_t size) {
    AdvancedType = advancedType;
    BaseType = QUVAdvancedToBaseType(advancedType);
    if (BaseType == bdtUnknown)
        throw EQUVException(QUVErrFieldDefSetDataTypeUnsupportedData, "Unsupported data type '%s'", {QUVAdvancedTypeName(advancedType)});
    Size = size;
    CalculateSizes();
}

void TQUVFieldDef::CalculateSizes() {
    MemoryDataSize = DataTypeSize(BaseType, Size);
    // A BLOB field takes 6 bytes in the stored record whatever its contents; every other type
    // takes as much there as in memory. MakeStoredToMemoryPlan relies on the stored size not
    // exceeding the memory size.
    DiskDataSize = IsBlob() ? 6 : MemoryDataSize;
}

void TQUVFieldDef::UpdateDefaultExpression() {
    // Dropped first, so that a plain default value, or a text whose parsing raises, leaves no
    // expression of an earlier default behind.
    DefaultExpression.reset();
    if (!QUVIsDefaultValueExpression(*DefaultValue)) return;
    auto expression = QUVGetEngineServices().CreateExpression();
    expression->ParseText(DefaultValue->GetAsString());
    DefaultExpression = std::move(expression);
}

// ---- TQUVIndexDef ----------------------------------------------------------

void TQUVIndexDef::Assign(const TQUVMetaObjectDef& source) {
    TQUVMetaObjectDef::Assign(source);
    const auto* s = AsDefinition<TQUVIndexDef>(source);
    if (!s) return;
    IndexKind = s->IndexKind;
    Columns = s->Columns;
    Unique = s->Unique;
    Primary = s->Primary;
    RootPageNo = s->RootPageNo;
    Temporary = s->Temporary;
    SessionId = s->SessionId;
    ChangeCounter = s->ChangeCounter;
    CounterStamp = s->CounterStamp;
}

// The column count stands in front of the root page number, although the columns themselves come
// after it. The columns are gathered in a local vector and moved in at the end, so Columns keeps
// its old contents if one of the reads raises.
void TQUVIndexDef::LoadFromStream(rtl::TStream& stream) {
    TQUVMetaObjectDef::LoadFromStream(stream);
    IndexKind = Get<std::uint8_t>(stream, QUVErrIndexDefLoadFromStreamReadIndexKind);
    Unique = Get<std::uint8_t>(stream, QUVErrIndexDefLoadFromStreamReadUnique) != 0;
    Primary = Get<std::uint8_t>(stream, QUVErrIndexDefLoadFromStreamReadPrimary) != 0;
    const std::int32_t count = ReadItemCount(stream, QUVErrIndexDefLoadFromStreamReadCountCount, kMinIndexColumnSize, "index column");
    RootPageNo = Get<std::int32_t>(stream, QUVErrIndexDefLoadFromStreamReadRootPageNo);
    std::vector<TQUVIndexColumn> columns;
    for (std::int32_t i = 0; i < count; ++i) {
        TQUVIndexColumn c;
        c.FieldName = GetName(stream, QUVErrIndexDefLoadFromStreamReadNameFieldNameLength, QUVErrIndexDefLoadFromStreamReadNameFieldNameChars);
        c.Descending = Get<std::uint8_t>(stream, QUVErrIndexDefLoadFromStreamReadDescending) != 0;
        c.CaseInsensitive = Get<std::uint8_t>(stream, QUVErrIndexDefLoadFromStreamReadCaseInsensitive) != 0;
        c.MaxIndexedSize = Get<std::int32_t>(stream, QUVErrIndexDefLoadFromStreamReadMaxIndexedSize);
        columns.push_back(std::move(c));
    }
    Columns = std::move(columns);
    // The list saves only definitions whose Temporary is 0, so whatever comes out of a stream is a
    // lasting index. SessionId, ChangeCounter and CounterStamp are not stored and keep the values
    // they had.
    Temporary = 0;
}

void TQUVIndexDef::SaveToStream(rtl::TStream& stream) const {
    TQUVMetaObjectDef::SaveToStream(stream);
    Put(stream, IndexKind, QUVErrIndexDefSaveToStreamWriteIndexKind);
    Put(stream, static_cast<std::uint8_t>(Unique ? 1 : 0), QUVErrIndexDefSaveToStreamWriteUnique);
    Put(stream, static_cast<std::uint8_t>(Primary ? 1 : 0), QUVErrIndexDefSaveToStreamWritePrimary);
    Put(stream, GetColumnCount(), QUVErrIndexDefSaveToStreamWriteGetColumnCount);
    Put(stream, RootPageNo, QUVErrIndexDefSaveToStreamWriteRootPageNo);
    for (const auto& c : Columns) {
        PutName(stream, c.FieldName, QUVErrIndexDefSaveToStreamWriteNameFieldNameLength, QUVErrIndexDefSaveToStreamWriteNameFieldNameChars);
        Put(stream, static_cast<std::uint8_t>(c.Descending ? 1 : 0), QUVErrIndexDefSaveToStreamWriteDescending);
        Put(stream, static_cast<std::uint8_t>(c.CaseInsensitive ? 1 : 0), QUVErrIndexDefSaveToStreamWriteCaseInsensitive);
        Put(stream, c.MaxIndexedSize, QUVErrIndexDefSaveToStreamWriteMaxIndexedSize);
    }
}

// A negative count empties the list. Columns below the new count keep their values, added ones
// start with the defaults of TQUVIndexColumn.
void TQUVIndexDef::SetColumnCount(std::int32_t count) { Columns.resize(static_cast<std::size_t>(std::max(0, count))); }

// Both length checks come before the resize, so unequal lists leave the columns as they were. The
// words are compared exactly: only "DESC" gives a descending column and only "NO_CASE" a
// case-insensitive one, everything else means ascending and case-sensitive. Names {A, B} with
// orders {ASC, DESC} and cases {CASE, NO_CASE} make A ascending and case-sensitive, B descending
// and case-insensitive. Every column starts with a MaxIndexedSize of 20.
void TQUVIndexDef::SetColumnsFromLists(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                                       const std::vector<std::string>& cases) {
    const auto n = static_cast<std::int32_t>(names.size());
    if (orders.size() != names.size())
        throw EQUVException(QUVErrIndexDefSetColumnsFromListsDifferentListsLengthL1L2, QUVListLengthMessage, {n, static_cast<std::int32_t>(orders.size())});
    if (cases.size() != names.size())
        throw EQUVException(QUVErrIndexDefSetColumnsFromListsDifferentListsLengthL1L2Second, QUVListLengthMessage, {n, static_cast<std::int32_t>(cases.size())});
    SetColumnCount(n);
    for (std::size_t i = 0; i < names.size(); ++i) {
        Columns[i].FieldName = names[i];
        Columns[i].Descending = orders[i] == "DESC";
        Columns[i].CaseInsensitive = cases[i] == "NO_CASE";
        Columns[i].MaxIndexedSize = 20;
    }
}

// ---- constraints -----------------------------------------------------------

void TQUVConstraintDef::Assign(const TQUVMetaObjectDef& source) {
    TQUVMetaObjectDef::Assign(source);
    // A source that is no constraint leaves the ids and names below as they are.
    const auto* s = dynamic_cast<const TQUVConstraintDef*>(&source);
    if (!s) return;
    // ConstraintType belongs to the class and stays.
    ReservedName = s->ReservedName;
    ReservedId = s->ReservedId;
    TableName = s->TableName;
    TableId = s->TableId;
    TargetName = s->TargetName;
    TargetId = s->TargetId;
}

void TQUVConstraintDefNotNull::LoadFromStream(rtl::TStream& stream) {
    TQUVMetaObjectDef::LoadFromStream(stream);
    LoadNamedPairs(stream, *this, kNotNullCodes);
}

void TQUVConstraintDefNotNull::SaveToStream(rtl::TStream& stream) const {
    TQUVMetaObjectDef::SaveToStream(stream);
    SaveNamedPairs(stream, *this, kNotNullCodes);
}

// Both bounds exist from construction on, with an unknown type until something is assigned.
// Assign, LoadFromStream and SaveToStream dereference them without a test, so they must not be
// reset to null.
TQUVConstraintDefCheck::TQUVConstraintDefCheck()
    : TQUVConstraintDef(QUVConstraintTypeCheck),
      MinValue(std::make_unique<TQUVVariant>(bdtUnknown)),
      MaxValue(std::make_unique<TQUVVariant>(bdtUnknown)) {
    ObjectId = 0;
}

TQUVConstraintDefCheck::~TQUVConstraintDefCheck() = default;

void TQUVConstraintDefCheck::Assign(const TQUVMetaObjectDef& source) {
    TQUVConstraintDef::Assign(source);
    // A constraint of another type has no bounds to give; this one then keeps its own.
    if (const auto* s = dynamic_cast<const TQUVConstraintDefCheck*>(&source)) {
        MinValue->Assign(*s->MinValue, true);
        MaxValue->Assign(*s->MaxValue, true);
    }
}

void TQUVConstraintDefCheck::LoadFromStream(rtl::TStream& stream) {
    TQUVMetaObjectDef::LoadFromStream(stream);
    LoadNamedPairs(stream, *this, kCheckCodes);
    MinValue->LoadFromStream(stream);
    MaxValue->LoadFromStream(stream);
}

void TQUVConstraintDefCheck::SaveToStream(rtl::TStream& stream) const {
    TQUVMetaObjectDef::SaveToStream(stream);
    SaveNamedPairs(stream, *this, kCheckCodes);
    MinValue->SaveToStream(stream);
    MaxValue->SaveToStream(stream);
}

void TQUVConstraintDefUnique::Assign(const TQUVMetaObjectDef& source) {
    TQUVConstraintDef::Assign(source);
    // The primary key class derives from this one, so columns pass between unique and primary
    // constraints in both directions.
    if (const auto* s = dynamic_cast<const TQUVConstraintDefUnique*>(&source)) Columns = s->Columns;
}

// Unlike the NOT NULL and CHECK forms, the names here have an int32 count in front of the length
// byte, so LoadNamedPairs cannot read them. As with index columns, the constraint's columns are
// replaced only once all of them have been read.
void TQUVConstraintDefUnique::LoadFromStream(rtl::TStream& stream) {
    TQUVMetaObjectDef::LoadFromStream(stream);
    ReservedId = Get<std::int32_t>(stream, QUVErrConstraintDefUniqueLoadFromStreamReadReservedId);
    TableId = Get<std::int32_t>(stream, QUVErrConstraintDefUniqueLoadFromStreamReadTableId);
    TargetId = Get<std::int32_t>(stream, QUVErrConstraintDefUniqueLoadFromStreamReadTargetId);
    ReservedName = GetIntCountedName(stream, QUVErrConstraintDefUniqueLoadFromStreamReadNameReservedNameCount, QUVErrConstraintDefUniqueLoadFromStreamReadNameReservedNameBytes);
    TableName = GetIntCountedName(stream, QUVErrConstraintDefUniqueLoadFromStreamReadNameTableNameCount, QUVErrConstraintDefUniqueLoadFromStreamReadNameTableNameBytes);
    TargetName = GetIntCountedName(stream, QUVErrConstraintDefUniqueLoadFromStreamReadNameTargetNameCount, QUVErrConstraintDefUniqueLoadFromStreamReadNameTargetNameBytes);
    const std::int32_t count = ReadItemCount(stream, QUVErrConstraintDefUniqueLoadFromStreamReadCountCount, kMinConstraintColumnSize, "constraint column");
    std::vector<TQUVConstraintColumn> columns;
    for (std::int32_t i = 0; i < count; ++i) {
        TQUVConstraintColumn c;
        c.FieldId = Get<std::int32_t>(stream, QUVErrConstraintDefUniqueLoadFromStreamReadFieldId);
        c.FieldName = GetIntCountedName(stream, QUVErrConstraintDefUniqueLoadFromStreamReadNameFieldNameCount, QUVErrConstraintDefUniqueLoadFromStreamReadNameFieldNameBytes);
        columns.push_back(std::move(c));
    }
    Columns = std::move(columns);
}

void TQUVConstraintDefUnique::SaveToStream(rtl::TStream& stream) const {
    TQUVMetaObjectDef::SaveToStream(stream);
    Put(stream, ReservedId, QUVErrConstraintDefUniqueSaveToStreamWriteReservedId);
    Put(stream, TableId, QUVErrConstraintDefUniqueSaveToStreamWriteTableId);
    Put(stream, TargetId, QUVErrConstraintDefUniqueSaveToStreamWriteTargetId);
    PutIntCountedName(stream, ReservedName, QUVErrConstraintDefUniqueSaveToStreamWriteNameReservedNameCount, QUVErrConstraintDefUniqueSaveToStreamWriteNameReservedNameBytes);
    PutIntCountedName(stream, TableName, QUVErrConstraintDefUniqueLoadFromStreamReadTargetId, QUVErrConstraintDefUniqueSaveToStreamWriteTargetId);
    PutIntCountedName(stream, TargetName, QUVErrConstraintDefUniqueSaveToStreamWriteNameTargetNameCount, QUVErrConstraintDefUniqueSaveToStreamWriteNameTargetNameBytes);
    Put(stream, static_cast<std::int32_t>(Columns.size()), QUVErrBaseConstraintManagerCheckRecordPrimaryKey);
    for (const auto& c : Columns) {
        Put(stream, c.FieldId, QUVErrBaseConstraintManagerCheckRecordConstraintUnique);
        PutIntCountedName(stream, c.FieldName, QUVErrConstraintDefUniqueLoadFromStreamReadNameTargetNameCount, QUVErrConstraintDefUniqueLoadFromStreamReadNameTargetNameBytes);
    }
}

// ---- spare definitions -----------------------------------------------------

namespace {

// The classes a spare definition may have: a spare is reused only for a
// source of exactly its class, which its Assign then overwrites whole.
enum TSpareKind : std::uint32_t { skField, skIndex, skNotNull, skCheck, skUnique, skPrimary, skCount, skNone = skCount };

// Known by the address of the class's name (one per class in the program;
// a class not known so is only never reused).
TSpareKind SpareKindOf(const TQUVMetaObjectDef& definition) {
    const char* type = typeid(definition).name();
    if (type == typeid(TQUVFieldDef).name()) return skField;
    if (type == typeid(TQUVIndexDef).name()) return skIndex;
    if (type == typeid(TQUVConstraintDefNotNull).name()) return skNotNull;
    if (type == typeid(TQUVConstraintDefCheck).name()) return skCheck;
    if (type == typeid(TQUVConstraintDefUnique).name()) return skUnique;
    if (type == typeid(TQUVConstraintDefPrimary).name()) return skPrimary;
    // A class derived from one of the six ends here too, since only the exact class counts. Its
    // objects are freed normally and copies of them are created anew.
    return skNone;
}

// Under AddressSanitizer a spare is poisoned while it waits, so that a
// definition used after its list let it go is still reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSpareSizes[skCount] = {sizeof(TQUVFieldDef), sizeof(TQUVIndexDef),
                                              sizeof(TQUVConstraintDefNotNull), sizeof(TQUVConstraintDefCheck),
                                              sizeof(TQUVConstraintDefUnique), sizeof(TQUVConstraintDefPrimary)};
void PoisonSpare(const TQUVMetaObjectDef* spare, TSpareKind kind) { ASAN_POISON_MEMORY_REGION(spare, kSpareSizes[kind]); }
void UnpoisonSpare(const TQUVMetaObjectDef* spare, TSpareKind kind) {
    ASAN_UNPOISON_MEMORY_REGION(spare, kSpareSizes[kind]);
}
#else
void PoisonSpare(const TQUVMetaObjectDef*, TSpareKind) {}
void UnpoisonSpare(const TQUVMetaObjectDef*, TSpareKind) {}
#endif

// Definitions of cleared and freed lists, per class, for this thread. The
// room is reserved up front so that keeping one never allocates. The flag,
// trivially destroyed, tells lists freed while the thread ends that the
// spares are gone.
constexpr std::size_t kMaxSparesPerKind = 256;
struct TSpareDefinitions {
    TSpareDefinitions() {
        // Filling a store up to the limit never has to grow the vector, which is what lets
        // KeepAsSpares be noexcept.
        for (auto& spares : Kinds) spares.reserve(kMaxSparesPerKind);
    }
    ~TSpareDefinitions();
    std::vector<std::unique_ptr<TQUVMetaObjectDef>> Kinds[skCount];
};
thread_local bool spareDefinitionsGone = false;
thread_local TSpareDefinitions spareDefinitions;

TSpareDefinitions::~TSpareDefinitions() {
    // This body runs before the member vectors free the spares. The flag goes up first, so that
    // any list destroyed from now on leaves the store alone, and the memory is unpoisoned because
    // the destructors of the spares are about to touch it.
    spareDefinitionsGone = true;
    for (std::uint32_t kind = 0; kind < skCount; ++kind)
        for (const auto& spare : Kinds[kind]) UnpoisonSpare(spare.get(), static_cast<TSpareKind>(kind));
}

// Moves the definitions that fit into the spares; the rest stay for the
// caller to free.
void KeepAsSpares(std::vector<std::unique_ptr<TQUVMetaObjectDef>>& items) noexcept {
    // The flag has to be read before spareDefinitions is touched, as the store may already be
    // destroyed at the end of the thread.
    if (spareDefinitionsGone) return;
    for (auto& item : items) {
        // An item moved elsewhere leaves a null behind, as the temporary list in
        // TQUVConstraintDefs::LoadFromStream does.
        if (!item) continue;
        const TSpareKind kind = SpareKindOf(*item);
        if (kind == skNone) continue;
        auto& spares = spareDefinitions.Kinds[kind];
        // With an empty store, clearing a list of 300 fields keeps 256 of them; the other 44 stay
        // in `items` and are freed by the caller's clear or destructor.
        if (spares.size() >= kMaxSparesPerKind) continue;
        // A parsed default expression is not kept: Assign parses its own.
        if (kind == skField) static_cast<TQUVFieldDef&>(*item).DefaultExpression.reset();
        // From here on the definition may not be touched until AddSpareCopy unpoisons it. Every
        // access to its members, such as the reset above, has to come before this.
        PoisonSpare(item.get(), kind);
        spares.push_back(std::move(item));
    }
}

} // namespace

// Adds a reused definition that holds a copy of `source`. Null means that nothing was added and
// the caller has to create the definition itself: the thread's store is gone, the class is not one
// this list takes, or no spare of it is waiting.
TQUVMetaObjectDef* TQUVMetaObjectDefs::AddSpareCopy(const TQUVMetaObjectDef& source) {
    if (spareDefinitionsGone) return nullptr;
    const TSpareKind kind = SpareKindOf(source);
    // The mask keeps foreign classes out, because the lists static_cast their items to their own
    // class. An index list answers 2 and a field has kind 0, so 2 & 1 is 0 and no spare is handed
    // out.
    if (kind == skNone || (SpareKinds() & (1u << kind)) == 0) return nullptr;
    auto& spares = spareDefinitions.Kinds[kind];
    if (spares.empty()) return nullptr;
    ListChanged();
    // If growing the vector raises, the pointer has not been moved yet and the spare stays in the
    // store. After the move pop_back only removes an empty slot.
    items_.push_back(std::move(spares.back()));
    spares.pop_back();
    TQUVMetaObjectDef& item = *items_.back();
    // Has to come before the first access to a member, including the one in Assign.
    UnpoisonSpare(&item, kind);
    // The one member Assign leaves, as a new definition has it.
    if (kind == skField) static_cast<TQUVFieldDef&>(item).FieldNo = 0;
    item.Assign(source);
    return &item;
}

// Both ways end in the same contents: a spare is overwritten by Assign, a created definition is
// filled by it. CreateItem decides the class of a created one, not the source.
TQUVMetaObjectDef& TQUVMetaObjectDefs::AddCopy(const TQUVMetaObjectDef& source) {
    if (TQUVMetaObjectDef* spare = AddSpareCopy(source)) return *spare;
    TQUVMetaObjectDef& item = InternalAddCreated();
    item.Assign(source);
    return item;
}

std::uint32_t TQUVFieldDefs::SpareKinds() const { return 1u << skField; }

std::uint32_t TQUVIndexDefs::SpareKinds() const { return 1u << skIndex; }

// Bits 2 to 5, together 60: one constraint list may hold all four classes.
std::uint32_t TQUVConstraintDefs::SpareKinds() const {
    return (1u << skNotNull) | (1u << skCheck) | (1u << skUnique) | (1u << skPrimary);
}

// ---- TQUVMetaObjectDefs ----------------------------------------------------

TQUVMetaObjectDefs::~TQUVMetaObjectDefs() { KeepAsSpares(items_); }

// Takes ownership and returns the index of the new item. ListChanged accompanies the change, as in
// the other methods that alter items_; a new method that does so should call it as well.
std::int32_t TQUVMetaObjectDefs::Add(std::unique_ptr<TQUVMetaObjectDef> definition) {
    ListChanged();
    items_.push_back(std::move(definition));
    return static_cast<std::int32_t>(items_.size()) - 1;
}

// The item is created and tested before the list is touched, so a list class whose CreateItem
// returns null raises with the list unchanged.
TQUVMetaObjectDef& TQUVMetaObjectDefs::InternalAddCreated() {
    auto item = CreateItem();
    if (!item)
        throw EQUVException(QUVErrMetaObjectDefsInternalAddCreatedMethodOverrided, "The method '%s' not overrided in class '%s'", {"InternalAddCreated", ClassName()});
    ListChanged();
    items_.push_back(std::move(item));
    return *items_.back();
}

// The old contents are dropped first. Each definition is loaded completely before it joins the
// list, so when the stream turns out damaged in the middle the list holds the whole definitions
// read up to there, never a half-filled one.
void TQUVMetaObjectDefs::LoadItems(rtl::TStream& stream, std::int32_t minItemSize) {
    Clear();
    const std::int32_t count = ReadItemCount(stream, QUVErrMetaObjectDefsLoadItemsReadCountCount, minItemSize, "definition");
    for (std::int32_t i = 0; i < count; ++i) {
        auto item = CreateItem();
        if (!item)
            throw EQUVException(QUVErrMetaObjectDefsInternalAddCreatedMethodOverrided, "The method '%s' not overrided in class '%s'",
                                {"InternalAddCreated", ClassName()});
        item->LoadFromStream(stream);
        ListChanged();
        items_.push_back(std::move(item));
    }
}

void TQUVMetaObjectDefs::SaveItems(rtl::TStream& stream, std::int32_t countCode) const {
    Put(stream, GetCount(), countCode);
    for (const auto& item : items_) item->SaveToStream(stream);
}

// The 5 is the smallest stored form of the base class: the length byte of an empty name and the
// int32 object id. The derived lists pass their own larger minimum.
void TQUVMetaObjectDefs::LoadFromStream(rtl::TStream& stream) { LoadItems(stream, 5); }

void TQUVMetaObjectDefs::SaveToStream(rtl::TStream& stream) const { SaveItems(stream, QUVErrMetaObjectDefsSaveToStreamWriteCount); }

namespace {

// True when no two names are equal ignoring case, known from their case-blind
// hashes alone: distinct hashes mean distinct names. Equal hashes (a repeated
// name, or rarely two names sharing a hash) answer false.
bool NamesSurelyDistinct(const std::vector<std::unique_ptr<TQUVMetaObjectDef>>& items) {
    // Lists of up to 64 items are checked without an allocation. Only the first `count` entries of
    // the array are ever written and read.
    constexpr std::size_t kOnStack = 64;
    const std::size_t count = items.size();
    if (count < 2) return true;
    std::array<std::uint64_t, kOnStack> onStack;
    std::vector<std::uint64_t> onHeap;
    std::uint64_t* hashes = onStack.data();
    if (count > kOnStack) {
        onHeap.resize(count);
        hashes = onHeap.data();
    }
    for (std::size_t i = 0; i < count; ++i) hashes[i] = rtl::AnsiTextHash(items[i]->Name);
    // Sorting puts equal hashes next to each other, so one pass over neighbours finds any
    // repetition without comparing every pair.
    std::sort(hashes, hashes + count);
    return std::adjacent_find(hashes, hashes + count) == hashes + count;
}

} // namespace

void TQUVMetaObjectDefs::Assign(const TQUVMetaObjectDefs& source) {
    // Without this, Clear would empty the source before anything is copied.
    if (&source == this) return;
    Clear();
    items_.reserve(source.items_.size());
    // A list whose names are distinct (the usual case: a table's own lists)
    // is copied without searching the copies for each name.
    const bool distinct = NamesSurelyDistinct(source.items_);
    for (const auto& item : source.items_) {
        // The search goes by the text of the names, so two different names that merely share a
        // hash are copied without complaint. It looks only at the copies made so far; when a name
        // repeats, those stay in the list as the exception leaves.
        if (!distinct && IndexOfName(item->Name) >= 0)
            throw EQUVException(QUVErrMetaObjectDefsAssignDuplicateField, "Duplicate field name %s", {item->Name});
        AddCopy(*item);
    }
}

void TQUVMetaObjectDefs::Delete(std::int32_t index) {
    CheckIndex(index, GetCount() - 1);
    ListChanged();
    // Frees the definition at once; only Clear and the destructor hand definitions to the spares.
    items_.erase(items_.begin() + index);
}

void TQUVMetaObjectDefs::Insert(std::int32_t index, std::unique_ptr<TQUVMetaObjectDef> definition) {
    CheckIndex(index, GetCount());
    ListChanged();
    items_.insert(items_.begin() + index, std::move(definition));
}

// `to` is the index the item has afterwards, since the insertion takes place after the removal.
// Moving 0 to 2 in A, B, C, D first leaves B, C, D and then gives B, C, A, D. Both indexes are
// checked before the list is touched.
void TQUVMetaObjectDefs::Move(std::int32_t from, std::int32_t to) {
    CheckIndex(from, GetCount() - 1);
    CheckIndex(to, GetCount() - 1);
    ListChanged();
    auto item = std::move(items_[static_cast<std::size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
}

void TQUVMetaObjectDefs::SwapItems(TQUVMetaObjectDefs& other) {
    items_.swap(other.items_);
    ListChanged();
    other.ListChanged();
}

void TQUVMetaObjectDefs::Clear() {
    ListChanged();
    // Takes over what fits into the store; clear then frees the rest along with the emptied slots.
    // Pointers to the old items must not be used afterwards, as a spare may come back as a
    // definition of another list.
    KeepAsSpares(items_);
    items_.clear();
}

void TQUVMetaObjectDefs::SetItem(std::int32_t index, std::unique_ptr<TQUVMetaObjectDef> definition) {
    // A negative index becomes a huge one in the cast and is refused by at() with
    // std::out_of_range, before the change is announced. The definition that stood in the slot is
    // freed.
    auto& slot = items_.at(static_cast<std::size_t>(index));
    ListChanged();
    slot = std::move(definition);
}

// A linear search that ignores case and returns the first match, or -1. FindByName builds on it
// and hands out a pointer that the list still owns.
std::int32_t TQUVMetaObjectDefs::IndexOfName(std::string_view name) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (rtl::AnsiSameText(items_[i]->Name, name)) return static_cast<std::int32_t>(i);
    return -1;
}

TQUVMetaObjectDef* TQUVMetaObjectDefs::FindByName(std::string_view name) const {
    const std::int32_t i = IndexOfName(name);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

std::int32_t TQUVMetaObjectDefs::IndexOfObjectId(std::int32_t objectId) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->ObjectId == objectId) return static_cast<std::int32_t>(i);
    return -1;
}

TQUVMetaObjectDef* TQUVMetaObjectDefs::GetByObjectId(std::int32_t objectId) const {
    const std::int32_t i = IndexOfObjectId(objectId);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

// ---- TQUVFieldDefs ---------------------------------------------------------

std::unique_ptr<TQUVMetaObjectDef> TQUVFieldDefs::CreateItem() const { return std::make_unique<TQUVFieldDef>(); }

// Copying the blank resets whatever the spare held before, and AddSpareCopy clears FieldNo, so the
// caller cannot tell a reused definition from a new one.
TQUVFieldDef& TQUVFieldDefs::AddFieldDef() {
    // A spare takes the members of a new definition from a blank one.
    static const TQUVFieldDef blank;
    if (TQUVMetaObjectDef* spare = AddSpareCopy(blank)) return static_cast<TQUVFieldDef&>(*spare);
    return static_cast<TQUVFieldDef&>(InternalAddCreated());
}

void TQUVFieldDefs::LoadFromStream(rtl::TStream& stream) {
    LoadItems(stream, kMinFieldDefSize);
    try {
        // The result is not needed: the call is made for the overflow it raises when the fields,
        // each valid alone, add up to a record beyond 32 bits.
        GetMemoryRecordSize();
    } catch (const rtl::EIntOverflow&) {
        Damaged(QUVErrMetaObjectDefsLoadItemsReadCountCount, "the record size exceeds 32 bits");
    }
}

void TQUVFieldDefs::SaveToStream(rtl::TStream& stream) const { SaveItems(stream, QUVErrMetaObjectDefsSaveToStreamWriteCount); }

// Needs the data sizes of all fields. The null bitmap comes first in both forms, then the fields
// without gaps in list order. With a 1-byte bitmap and two fields of 4 and 10 memory bytes but 4
// and 6 stored ones, both forms start the fields at 1 and 5, and a third field would start at 15
// in memory and at 11 in the stored record.
void TQUVFieldDefs::CalculateFieldOffsets() {
    const std::int32_t bitmap = QUVNullBitmapSize(GetCount());
    std::int64_t memory = bitmap;
    std::int64_t disk = bitmap;
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TQUVFieldDef& f = GetItem(i);
        f.MemoryOffset = CheckedRecordSize(memory);
        f.DiskOffset = CheckedRecordSize(disk);
        memory += f.MemoryDataSize;
        disk += f.DiskDataSize;
    }
    // The loop checks only where fields begin; this checks where the last one ends in memory. It
    // has to precede the plan, which adds offsets and sizes in 32 bits.
    CheckedRecordSize(memory);
    MakeStoredToMemoryPlan();
}

// Fields lie one after the other in both forms, so the record is copied in
// runs of fields whose stored and memory bytes are alike, and only the memory
// bytes past a field's stored ones are cleared.
void TQUVFieldDefs::MakeStoredToMemoryPlan() {
    // An older plan no longer fits the new offsets. When the method returns early, plan_ stays
    // reset, so there is either a complete plan or none.
    plan_.reset();
    std::vector<TCopyStep> steps;
    // The first run starts as the null bitmap, which is the same in both forms, so fields that
    // follow it directly join its copy.
    TCopyStep run{0, 0, QUVNullBitmapSize(GetCount()), 0};
    const auto push = [&] {
        if (run.Copy > 0 || run.Zero > 0) steps.push_back(run);
    };
    for (const auto& item : items_) {
        const auto& f = static_cast<const TQUVFieldDef&>(*item);
        // A step can only copy bytes and clear the ones after them. A field with more stored bytes
        // than memory bytes does not fit that, so no plan is made for the record.
        if (f.DiskDataSize < 0 || f.DiskDataSize > f.MemoryDataSize) return;
        // The field does not begin where the run ends in one of the two forms, so the run is
        // closed and a new one begins at the field.
        if (f.MemoryOffset != run.Memory + run.Copy || f.DiskOffset != run.Stored + run.Copy) {
            push();
            run = {f.MemoryOffset, f.DiskOffset, 0, 0};
        }
        run.Copy += f.DiskDataSize;
        // The surplus memory bytes end a run. With a 1-byte bitmap and fields of 4/4, 10/6 and 4/4
        // memory/stored bytes, the first step copies 1 + 4 + 6 = 11 bytes from 0 to 0 and clears
        // 4; the next run starts at memory 15, stored 11, and copies the last 4 bytes.
        if (f.MemoryDataSize > f.DiskDataSize) {
            run.Zero = f.MemoryDataSize - f.DiskDataSize;
            push();
            run = {f.MemoryOffset + f.MemoryDataSize, f.DiskOffset + f.DiskDataSize, 0, 0};
        }
    }
    // The run still open after the last field. It is empty, and left out, when that field ended
    // with cleared bytes.
    push();
    plan_ = std::move(steps);
}

std::int32_t TQUVFieldDefs::GetMemoryRecordSize() const {
    std::int64_t size = QUVNullBitmapSize(GetCount());
    for (const auto& item : items_) size += static_cast<const TQUVFieldDef&>(*item).MemoryDataSize;
    return CheckedRecordSize(size);
}

std::int32_t TQUVFieldDefs::GetDiskRecordSize() const {
    std::int64_t size = QUVNullBitmapSize(GetCount());
    for (const auto& item : items_) size += static_cast<const TQUVFieldDef&>(*item).DiskDataSize;
    return CheckedRecordSize(size);
}

// ---- stamps -----------------------------------------------------------------

std::uint64_t QUVNewStamp() {
    // The first stamp is 1, so 0 is free to mean no stamp. The increment is atomic, so threads
    // never receive the same value; the count starts again with each process.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

// ---- TQUVIndexDefs ---------------------------------------------------------

std::unique_ptr<TQUVMetaObjectDef> TQUVIndexDefs::CreateItem() const { return std::make_unique<TQUVIndexDef>(); }

TQUVIndexDef& TQUVIndexDefs::AddIndexDef() { return static_cast<TQUVIndexDef&>(InternalAddCreated()); }

void TQUVIndexDefs::LoadFromStream(rtl::TStream& stream) { LoadItems(stream, kMinIndexDefSize); }

void TQUVIndexDefs::SaveToStream(rtl::TStream& stream) const {
    // The count must be of the definitions that are really written, since the loader reads exactly
    // that many. The test here and the one in the loop below have to stay the same.
    const auto stored = static_cast<std::int32_t>(
        std::count_if(items_.begin(), items_.end(),
                      [](const auto& d) { return static_cast<const TQUVIndexDef&>(*d).Temporary == 0; }));
    Put(stream, stored, QUVErrIndexDefsSaveToStreamWriteStored);
    for (const auto& d : items_)
        if (static_cast<const TQUVIndexDef&>(*d).Temporary == 0) d->SaveToStream(stream);
}

// Returns the object id, not the list position, of the first index whose leading columns meet the
// request, or -1. An index may have more columns than asked for, but the requested ones have to
// come first and in the same order. With no names at all, the first index that this session may
// use suits.
std::int32_t TQUVIndexDefs::FindSuitableIndex(const std::vector<std::string>* names,
                                              const std::vector<std::string>* orders,
                                              const std::vector<std::string>* cases, const TQUVFieldDefs& fieldDefs,
                                              std::int32_t sessionId) const {
    if (!names) throw EQUVException(QUVErrIndexDefsFindSuitableIndexNoNames, QUVNilPointerMessage);
    if (!orders) throw EQUVException(QUVErrIndexDefsFindSuitableIndexNoOrders, QUVNilPointerMessage);
    if (!cases) throw EQUVException(QUVErrIndexDefsFindSuitableIndexNoCases, QUVNilPointerMessage);
    const auto n = static_cast<std::int32_t>(names->size());
    if (orders->size() != names->size())
        throw EQUVException(QUVErrIndexDefsFindSuitableIndexDifferentListsLengthL1L2, QUVListLengthMessage, {n, static_cast<std::int32_t>(orders->size())});
    if (cases->size() != names->size())
        throw EQUVException(QUVErrIndexDefsFindSuitableIndexDifferentListsLengthL1L2Second, QUVListLengthMessage, {n, static_cast<std::int32_t>(cases->size())});

    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TQUVIndexDef& index = GetIndexDef(i);
        if (index.GetColumnCount() < n) continue;
        // A temporary index can be used only by the session it belongs to.
        if (index.Temporary != 0 && index.SessionId != sessionId) continue;
        bool suits = true;
        for (std::size_t j = 0; suits && j < names->size(); ++j) {
            const TQUVIndexColumn& column = index.Columns[j];
            const std::string& order = (*orders)[j];
            const std::string& caseRule = (*cases)[j];
            const TQUVFieldDef* field = fieldDefs.FindByName((*names)[j]);
            // Whether a column distinguishes case matters only for strings. For other types, and
            // for a name the field list does not know, the word "CASE" puts no condition on the
            // index.
            const bool text = field && QUVIsStringType(field->BaseType);
            // Only the exact words "ASC", "DESC", "CASE" and "NO_CASE" restrict the choice; any
            // other text accepts either kind of column. An index on Name descending, Id ascending
            // suits Name DESC, and also Name DESC with Id ASC, but not Name ASC. "NO_CASE" demands
            // a case-insensitive column for every type of field.
            suits = SameTextAscii((*names)[j], column.FieldName) && !(order == "ASC" && column.Descending) &&
                    !(order == "DESC" && !column.Descending) &&
                    !(text && caseRule == "CASE" && column.CaseInsensitive) &&
                    !(caseRule == "NO_CASE" && !column.CaseInsensitive);
        }
        if (suits) return index.ObjectId;
    }
    return -1;
}

// ---- TQUVConstraintDefs ----------------------------------------------------

TQUVConstraintDef& TQUVConstraintDefs::AddOfType(std::uint8_t type, std::int32_t code) {
    switch (type) {
    case QUVConstraintTypePrimary: return AddPrimary();
    case QUVConstraintTypeUnique: return AddUnique();
    case QUVConstraintTypeNotNull: return AddNotNull();
    case QUVConstraintTypeCheck: return AddCheck();
    }
    // This is the code LoadFromStream passes, and for it the message shows the type number found
    // in the stream.
    if (code == QUVErrConstraintDefUniqueSaveToStreamWriteNameReservedNameBytes) throw EQUVException(code, "Unknown Constraint Type: '%d'", {type});
    throw EQUVException(code, "Not implemented yet");
}

// The reference stays valid while the list grows, because the vector holds pointers and the
// definition itself does not move. It ends when the item is deleted, replaced or cleared.
TQUVConstraintDefNotNull& TQUVConstraintDefs::AddNotNull() {
    ListChanged();
    items_.push_back(std::make_unique<TQUVConstraintDefNotNull>());
    return static_cast<TQUVConstraintDefNotNull&>(*items_.back());
}

TQUVConstraintDefCheck& TQUVConstraintDefs::AddCheck() {
    ListChanged();
    items_.push_back(std::make_unique<TQUVConstraintDefCheck>());
    return static_cast<TQUVConstraintDefCheck&>(*items_.back());
}

TQUVConstraintDefPrimary& TQUVConstraintDefs::AddPrimary() {
    ListChanged();
    items_.push_back(std::make_unique<TQUVConstraintDefPrimary>());
    return static_cast<TQUVConstraintDefPrimary&>(*items_.back());
}

TQUVConstraintDefUnique& TQUVConstraintDefs::AddUnique() {
    ListChanged();
    items_.push_back(std::make_unique<TQUVConstraintDefUnique>());
    return static_cast<TQUVConstraintDefUnique&>(*items_.back());
}

// LoadItems does not serve here, since the class of each definition is known only from the type
// byte in front of it.
void TQUVConstraintDefs::LoadFromStream(rtl::TStream& stream) {
    Clear();
    const std::int32_t count = ReadItemCount(stream, QUVErrMetaObjectDefsLoadItemsReadCountCount, kMinConstraintDefSize, "definition");
    for (std::int32_t i = 0; i < count; ++i) {
        const auto type = Get<std::uint8_t>(stream, QUVErrConstraintDefsLoadFromStreamReadType);
        // Read into a definition of its own first: the list keeps only whole ones.
        TQUVConstraintDefs one;
        one.AddOfType(type, QUVErrConstraintDefUniqueSaveToStreamWriteNameReservedNameBytes).LoadFromStream(stream);
        ListChanged();
        // Leaves a null in the temporary list, which its destructor passes over; the definition
        // itself now belongs to this list.
        items_.push_back(std::move(one.items_.front()));
    }
}

void TQUVConstraintDefs::SaveToStream(rtl::TStream& stream) const {
    Put(stream, GetCount(), QUVErrMetaObjectDefsSaveToStreamWriteCount);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        const TQUVConstraintDef& d = GetItem(i);
        Put(stream, d.ConstraintType, QUVErrConstraintDefsSaveToStreamWriteConstraintType);
        d.SaveToStream(stream);
    }
}

// Replaces the inherited copy because CreateItem takes no type, while each constraint here has to
// be created with the class of its source. Names are not tested for repetition. A source that is
// not a constraint list leaves this one empty.
void TQUVConstraintDefs::Assign(const TQUVMetaObjectDefs& source) {
    if (&source == this) return;
    Clear();
    const auto* constraints = dynamic_cast<const TQUVConstraintDefs*>(&source);
    if (!constraints) return;
    for (std::int32_t i = 0; i < constraints->GetCount(); ++i) {
        const TQUVConstraintDef& d = constraints->GetItem(i);
        // A spare has already taken the contents of `d`; only a newly created definition still
        // needs its Assign.
        if (!AddSpareCopy(d))
            AddOfType(d.ConstraintType, QUVErrConstraintDefsAssignUnknownConstraintTypeConstraintTypeAssign).Assign(d);
    }
}

// Adds the constraint that a unique or primary index stands for and returns it; the list owns it.
// Primary is tested first, so an index with both flags gives a primary key. An ordinary index
// returns null and leaves the list as it was.
TQUVConstraintDef* QUVIndexDefToConstraint(const TQUVIndexDef& indexDef, TQUVConstraintDefs& constraintDefs) {
    TQUVConstraintDefUnique* constraint = nullptr;
    std::string name;
    if (indexDef.Primary) {
        constraint = &constraintDefs.AddPrimary();
        name = "C_PK";
    } else if (indexDef.Unique) {
        constraint = &constraintDefs.AddUnique();
        name = "C_Unique";
    } else {
        return nullptr;
    }
    constraint->TargetName = indexDef.Name;
    constraint->TargetId = indexDef.ObjectId;
    for (const auto& column : indexDef.Columns) {
        // An index column knows its field only by name, so the field id starts as 0.
        constraint->Columns.push_back({column.FieldName, 0});
        // The constraint's name collects the columns in index order: a unique index on A and B
        // gives C_Unique$A$B, a primary one C_PK$A$B.
        name += "$" + column.FieldName;
    }
    constraint->Name = name;
    return constraint;
}
