// A table's structure: ordered lists of field, index and constraint
// definitions, the record sizes and field offsets the field list computes,
// and the stored form of every definition, which is the table metadata a
// disk table keeps.
//
// Stored form (little-endian, packed, no version): a list is an int32 count
// followed by its definitions; every definition starts with a byte name
// length, the name and an int32 ObjectId. The rest is given with each
// class. Names, counts and sizes read from a stream are checked before use:
// damaged metadata raises an EQUVException with the read code of the value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QUVConverts.h"
#include "Stream.h"

class TQUVExpression;
class TQUVVariant;

// The longest name a one-byte length can hold.
inline constexpr std::int32_t QUVMaxNameLength = 255;
// Stored names of NOT NULL and CHECK constraints carry length + 1 in one byte.
inline constexpr std::int32_t QUVMaxConstraintShortNameLength = 254;
inline constexpr std::int32_t QUVDefaultBlobBlockSize = 102400;

inline constexpr const char* QUVNameTooLongMessage = "Name '%s' is too long to be stored: %d characters, at most %d";
inline constexpr const char* QUVListLengthMessage = "Error - different lists length. L1 = %d, L2 = %d";

// Bytes of the null bitmap of a record with `fieldCount` fields.
constexpr std::int32_t QUVNullBitmapSize(std::int32_t fieldCount) { return fieldCount / 8 + (fieldCount % 8 > 0 ? 1 : 0); }

class TQUVMetaObjectDef {
public:
    TQUVMetaObjectDef() = default;
    TQUVMetaObjectDef(const TQUVMetaObjectDef&) = delete;
    TQUVMetaObjectDef& operator=(const TQUVMetaObjectDef&) = delete;
    virtual ~TQUVMetaObjectDef() = default;

    // Copies the members that this class and the source's class share.
    virtual void Assign(const TQUVMetaObjectDef& source);
    // The common head: byte name length, the name, int32 ObjectId.
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;

    std::string Name;  // at most 255 characters
    std::int32_t ObjectId = -1;
};

// Stored after the head: byte BaseType, byte AdvancedType, int32 Size; for
// the BLOB base types byte compression algorithm, byte compression mode,
// int32 block size; int64 increment, initial, minimum and maximum value;
// byte cycled; the default value in the stream form of TQUVVariant.
class TQUVFieldDef : public TQUVMetaObjectDef {
public:
    TQUVFieldDef();
    ~TQUVFieldDef() override;

    // Everything but FieldNo; the default value as an owned copy, with an
    // expression of its own. (A spare definition reused for a copy relies on
    // every Assign setting each member its class adds.)
    void Assign(const TQUVMetaObjectDef& source) override;
    // Reading rebuilds the default expression and the sizes (not the offsets).
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

    // Sets AdvancedType, BaseType (30007 "Unsupported data type '%s'" for a
    // type without one, leaving BaseType 0) and Size, then the sizes.
    void SetDataType(QUVAdvancedDataType advancedType, std::int32_t size);
    void CalculateSizes();
    // Replaces DefaultExpression: an expression parsed from the default
    // value's text when that text is a default-value expression, else none.
    void UpdateDefaultExpression();
    bool IsBlob() const { return QUVIsBlobType(BaseType); }

    QUVBaseDataType BaseType = bdtUnknown;
    QUVAdvancedDataType AdvancedType = 0;
    std::int32_t Size = 0;            // declared length of the character and byte types
    std::int32_t DiskDataSize = 0;    // 6 for the BLOB base types, else MemoryDataSize
    std::int32_t MemoryDataSize = 0;  // DataTypeSize(BaseType, Size); 10 for the BLOB base types
    std::int32_t DiskOffset = 0;
    std::int32_t MemoryOffset = 0;
    std::int32_t FieldNo = 0;  // in a cursor's visible list: the table field it shows
    std::unique_ptr<TQUVVariant> DefaultValue;  // never null; Null and untyped when there is no default
    std::unique_ptr<TQUVExpression> DefaultExpression;
    std::uint8_t BlobCompressionAlgorithm = 0;
    std::uint8_t BlobCompressionMode = 0;
    std::int32_t BlobBlockSize = QUVDefaultBlobBlockSize;
    std::int64_t AutoincIncrement = 1;  // 0 counts as 1
    std::int64_t AutoincInitialValue = 0;
    std::int64_t AutoincMinValue = 0;
    std::int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;
};

struct TQUVIndexColumn {
    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
    // Fewer bytes than the field's MemoryDataSize make the key hold only a prefix.
    std::int32_t MaxIndexedSize = 0;
};

// Stored after the head: byte IndexKind, byte Unique, byte Primary, int32
// column count, int32 RootPageNo, then per column byte name length, the
// name, byte Descending, byte CaseInsensitive, int32 MaxIndexedSize.
class TQUVIndexDef : public TQUVMetaObjectDef {
public:
    TQUVIndexDef() { ObjectId = 0; }

    void Assign(const TQUVMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

    TQUVIndexColumn& GetColumn(std::int32_t i) { return Columns.at(static_cast<std::size_t>(i)); }
    const TQUVIndexColumn& GetColumn(std::int32_t i) const { return Columns.at(static_cast<std::size_t>(i)); }
    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(Columns.size()); }
    // Grows with empty columns or drops the surplus ones from the end.
    void SetColumnCount(std::int32_t count);
    // Column i: names[i]; descending when orders[i] is "DESC", case-insensitive
    // when cases[i] is "NO_CASE"; MaxIndexedSize 20. Lists of other lengths
    // than `names` raise 10278 (orders) or 10279 (cases).
    void SetColumnsFromLists(const std::vector<std::string>& names, const std::vector<std::string>& orders,
                             const std::vector<std::string>& cases);

    std::uint8_t IndexKind = 0;
    std::vector<TQUVIndexColumn> Columns;
    bool Unique = false;
    bool Primary = false;
    std::int32_t RootPageNo = -1;  // -1 while the tree is empty
    std::uint8_t Temporary = 0;    // 255 for a session's temporary index; never stored
    std::int32_t SessionId = -1;   // owner of a temporary index
    std::int32_t ChangeCounter = 0;
    std::int64_t CounterStamp = 0;  // the record manager's counter stamp ChangeCounter goes with
};

inline constexpr std::uint8_t QUVConstraintTypePrimary = 0;
inline constexpr std::uint8_t QUVConstraintTypeUnique = 2;
inline constexpr std::uint8_t QUVConstraintTypeNotNull = 3;
inline constexpr std::uint8_t QUVConstraintTypeCheck = 4;

// The base of the four constraint kinds, with the three name-and-id pairs
// they all carry. Part of the head only; the kinds store the rest.
class TQUVConstraintDef : public TQUVMetaObjectDef {
public:
    void Assign(const TQUVMetaObjectDef& source) override;

    std::uint8_t ConstraintType = 0;
    std::string ReservedName;  // empty, and the id 0, in every definition made here
    std::int32_t ReservedId = 0;
    std::string TableName;  // the owning table; its id stays 0
    std::int32_t TableId = 0;
    // NOT NULL and CHECK: the field; UNIQUE and PRIMARY: the implied index.
    std::string TargetName;
    std::int32_t TargetId = 0;

protected:
    explicit TQUVConstraintDef(std::uint8_t type) : ConstraintType(type) {}
};

// Stored after the head: int32 ReservedId, TableId, TargetId; then each of
// ReservedName, TableName, TargetName as byte N = length + 1 followed by the
// length byte and the characters (so at most 254 characters).
class TQUVConstraintDefNotNull : public TQUVConstraintDef {
public:
    TQUVConstraintDefNotNull() : TQUVConstraintDef(QUVConstraintTypeNotNull) { ObjectId = 0; }

    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
};

// Stored like NOT NULL (with codes of its own), then MinValue and MaxValue
// in the stream form of TQUVVariant. A Null bound is no bound.
class TQUVConstraintDefCheck : public TQUVConstraintDef {
public:
    TQUVConstraintDefCheck();
    ~TQUVConstraintDefCheck() override;

    void Assign(const TQUVMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

    std::unique_ptr<TQUVVariant> MinValue;  // never null
    std::unique_ptr<TQUVVariant> MaxValue;  // never null
};

struct TQUVConstraintColumn {
    std::string FieldName;  // at most 255 characters
    std::int32_t FieldId = 0;
};

// Stored after the head: int32 ReservedId, TableId, TargetId; then each of
// the three names as int32 N = length + 1 followed by the length byte and
// the characters; int32 column count; per column int32 field id and the
// field name in the same int32 form.
class TQUVConstraintDefUnique : public TQUVConstraintDef {
public:
    TQUVConstraintDefUnique() : TQUVConstraintDefUnique(QUVConstraintTypeUnique) {}

    void Assign(const TQUVMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

    std::vector<TQUVConstraintColumn> Columns;

protected:
    explicit TQUVConstraintDefUnique(std::uint8_t type) : TQUVConstraintDef(type) {}
};

class TQUVConstraintDefPrimary : public TQUVConstraintDefUnique {
public:
    TQUVConstraintDefPrimary() : TQUVConstraintDefUnique(QUVConstraintTypePrimary) {}
};

// An ordered list that owns its definitions; the position of a field
// definition is its field number. Lookups by name ignore case.
// A number this process has not handed out before (shared by every kind of
// stamp, so no two things ever share one).
std::uint64_t QUVNewStamp();

class TQUVMetaObjectDefs {
public:
    TQUVMetaObjectDefs() = default;
    TQUVMetaObjectDefs(const TQUVMetaObjectDefs&) = delete;
    TQUVMetaObjectDefs& operator=(const TQUVMetaObjectDefs&) = delete;
    // Hands the definitions to this thread's spares (see Clear).
    virtual ~TQUVMetaObjectDefs();

    virtual std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // Appends; the list owns the definition from now on. Returns its index.
    virtual std::int32_t Add(std::unique_ptr<TQUVMetaObjectDef> definition);
    // Creates an empty definition of the list's kind and appends it; raises
    // 30339 in a list without a kind of its own.
    virtual TQUVMetaObjectDef& InternalAddCreated();
    // Clears the list, then reads an int32 count and that many definitions.
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;
    // Clears the list and copies every source definition in order. A name
    // met twice raises 10424 "Duplicate field name %s", keeping the copies
    // made so far.
    virtual void Assign(const TQUVMetaObjectDefs& source);
    virtual void Delete(std::int32_t index);
    virtual void Insert(std::int32_t index, std::unique_ptr<TQUVMetaObjectDef> definition);
    virtual void Move(std::int32_t from, std::int32_t to);
    // Empties the list. Its definitions become this thread's spares, which the
    // copies made by Assign and AddCopy reuse instead of allocating new ones:
    // a cursor copies its table's lists at every open and clears them at close.
    virtual void Clear();
    // Appends a copy of `source` (Assign of a new definition of the list's
    // kind, or of a spare one of the source's class) and returns it.
    TQUVMetaObjectDef& AddCopy(const TQUVMetaObjectDef& source);
    // Exchanges the items with those of `other` (a list of the same kind).
    void SwapItems(TQUVMetaObjectDefs& other);
    // Moves on, never to a value any list had, at every change of the list
    // (and by RenewStamp for a definition changed in its place): what is
    // worked out from the definitions, or copied from them, is current only
    // at the same stamp.
    std::uint64_t Stamp() const { return stamp_; }
    void RenewStamp() { stamp_ = QUVNewStamp(); }

    TQUVMetaObjectDef& GetItem(std::int32_t index) const { return *items_.at(static_cast<std::size_t>(index)); }
    // Every definition in order, for loops that run once per record.
    const std::vector<std::unique_ptr<TQUVMetaObjectDef>>& Items() const { return items_; }
    // Frees entry `index` and stores the definition in its place.
    void SetItem(std::int32_t index, std::unique_ptr<TQUVMetaObjectDef> definition);
    // Index of the first definition whose name equals `name` ignoring case, or -1.
    std::int32_t IndexOfName(std::string_view name) const;
    TQUVMetaObjectDef* FindByName(std::string_view name) const;
    std::int32_t IndexOfObjectId(std::int32_t objectId) const;
    TQUVMetaObjectDef* GetByObjectId(std::int32_t objectId) const;

protected:
    virtual const char* ClassName() const { return "TQUVMetaObjectDefs"; }
    // Called by every change of the list itself (not of a definition in it).
    virtual void ListChanged() { RenewStamp(); }
    // A new empty definition of the list's kind; none in a list without one.
    virtual std::unique_ptr<TQUVMetaObjectDef> CreateItem() const { return nullptr; }
    // Reads the count and that many definitions made by CreateItem; each is
    // appended once it has been read whole.
    void LoadItems(rtl::TStream& stream, std::int32_t minItemSize);
    void SaveItems(rtl::TStream& stream, std::int32_t countCode) const;
    // The classes of spare definitions the list may hold, as a mask of the
    // spare kinds (none in a list without a kind of its own).
    virtual std::uint32_t SpareKinds() const { return 0; }
    // AddCopy from a spare definition; nullptr when this thread has none of
    // the source's class or the list does not hold that class.
    TQUVMetaObjectDef* AddSpareCopy(const TQUVMetaObjectDef& source);

    std::vector<std::unique_ptr<TQUVMetaObjectDef>> items_;

private:
    std::uint64_t stamp_ = QUVNewStamp();
};

class TQUVFieldDefs : public TQUVMetaObjectDefs {
public:
    // Besides the definitions, checks that the record sizes fit 32 bits.
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    // Lays the fields out in list order from the end of the null bitmap on,
    // in memory and as stored, without padding.
    virtual void CalculateFieldOffsets();

    TQUVFieldDef& GetItem(std::int32_t index) const { return static_cast<TQUVFieldDef&>(TQUVMetaObjectDefs::GetItem(index)); }
    TQUVFieldDef& AddFieldDef();
    TQUVFieldDef* FindByName(std::string_view name) const {
        return static_cast<TQUVFieldDef*>(TQUVMetaObjectDefs::FindByName(name));
    }
    // Null-bitmap bytes plus every field's MemoryDataSize / DiskDataSize.
    std::int32_t GetMemoryRecordSize() const;
    std::int32_t GetDiskRecordSize() const;

    // One step of turning a stored record into a memory record: `Copy` bytes
    // from `Stored` to `Memory`, then `Zero` bytes cleared after them.
    struct TCopyStep {
        std::int32_t Memory = 0, Stored = 0, Copy = 0, Zero = 0;
    };
    // The steps for the layout CalculateFieldOffsets made last, in memory
    // order, or nullptr: none worked out yet, the list changed since, or a
    // field's stored bytes exceed its memory bytes.
    const std::vector<TCopyStep>* StoredToMemoryPlan() const { return plan_ ? &*plan_ : nullptr; }
    // Drops the steps; for a definition whose offsets or sizes were changed by
    // hand rather than by CalculateFieldOffsets.
    void ForgetLayout() { plan_.reset(); }

protected:
    const char* ClassName() const override { return "TQUVFieldDefs"; }
    std::unique_ptr<TQUVMetaObjectDef> CreateItem() const override;
    std::uint32_t SpareKinds() const override;
    void ListChanged() override {
        TQUVMetaObjectDefs::ListChanged();
        ForgetLayout();
    }

private:
    void MakeStoredToMemoryPlan();

    std::optional<std::vector<TCopyStep>> plan_;
};

class TQUVIndexDefs : public TQUVMetaObjectDefs {
public:
    void LoadFromStream(rtl::TStream& stream) override;
    // Counts and writes only the definitions that are not temporary.
    void SaveToStream(rtl::TStream& stream) const override;

    virtual TQUVIndexDef& GetIndexDef(std::int32_t index) const {
        return static_cast<TQUVIndexDef&>(TQUVMetaObjectDefs::GetItem(index));
    }
    virtual void SetIndexDef(std::int32_t index, std::unique_ptr<TQUVIndexDef> definition) {
        SetItem(index, std::move(definition));
    }
    TQUVIndexDef& GetItem(std::int32_t index) const { return GetIndexDef(index); }
    TQUVIndexDef& AddIndexDef();
    TQUVIndexDef* FindByName(std::string_view name) const {
        return static_cast<TQUVIndexDef*>(TQUVMetaObjectDefs::FindByName(name));
    }
    // ObjectId of the first index whose leading columns serve the lists, or
    // -1. Missing lists raise 10389, 10390, 10391; lists of other lengths
    // than `names` raise 10276 (orders) and 10277 (cases).
    std::int32_t FindSuitableIndex(const std::vector<std::string>* names, const std::vector<std::string>* orders,
                                   const std::vector<std::string>* cases, const TQUVFieldDefs& fieldDefs,
                                   std::int32_t sessionId) const;
    bool HasSuitableIndex(const std::vector<std::string>* names, const std::vector<std::string>* orders,
                          const std::vector<std::string>* cases, const TQUVFieldDefs& fieldDefs,
                          std::int32_t sessionId) const {
        return FindSuitableIndex(names, orders, cases, fieldDefs, sessionId) != -1;
    }
protected:
    const char* ClassName() const override { return "TQUVIndexDefs"; }
    std::unique_ptr<TQUVMetaObjectDef> CreateItem() const override;
    std::uint32_t SpareKinds() const override;
};

// Each definition is stored behind a byte of its ConstraintType.
class TQUVConstraintDefs : public TQUVMetaObjectDefs {
public:
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
    // Copies by type; a type without a class raises 30035 "Not implemented yet".
    void Assign(const TQUVMetaObjectDefs& source) override;

    TQUVConstraintDef& GetItem(std::int32_t index) const {
        return static_cast<TQUVConstraintDef&>(TQUVMetaObjectDefs::GetItem(index));
    }
    TQUVConstraintDefNotNull& AddNotNull();
    TQUVConstraintDefCheck& AddCheck();
    TQUVConstraintDefPrimary& AddPrimary();
    TQUVConstraintDefUnique& AddUnique();

protected:
    const char* ClassName() const override { return "TQUVConstraintDefs"; }
    std::uint32_t SpareKinds() const override;

private:
    TQUVConstraintDef& AddOfType(std::uint8_t type, std::int32_t code);
};

// For a primary or unique index, appends the PRIMARY KEY or UNIQUE definition
// it implies and returns it: named "C_PK" or "C_Unique" followed by "$" and
// each column's field name, targeting the index by name and ObjectId, with
// one column per index column (field ids left 0). None for other indexes.
TQUVConstraintDef* QUVIndexDefToConstraint(const TQUVIndexDef& indexDef, TQUVConstraintDefs& constraintDefs);
