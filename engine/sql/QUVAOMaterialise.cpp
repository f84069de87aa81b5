// Opening an operator and materialising its rows: the result table's
// columns and indexes, filling it under the condition, DISTINCT and row
// limits, then reading from it in place of the children.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "DBText.h"
#include "QUVDatabaseData.h"
#include "QUVDefinitions.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"
#include "RtlExcept.h"

namespace {

// The plain integer type of an AUTOINC type; other types as they are.
QUVAdvancedDataType WithoutAutoinc(QUVAdvancedDataType type) {
    switch (type) {
    case adtAutoinc: return adtInteger;
    case adtAutoincShortInt: return adtShortInt;
    case adtAutoincSmallInt: return adtSmallInt;
    case adtAutoincInteger: return adtInteger;
    case adtAutoincLargeInt: return adtLargeInt;
    case adtAutoincByte: return adtByte;
    case adtAutoincWord: return adtWord;
    case adtAutoincCardinal: return adtCardinal;
    default: return type;
    }
}

// The size of a computed text whose expression gives none.
constexpr std::int32_t UnsizedTextSize = 4096;

// A batch of result rows stored at once: at most this many, of at most
// about this many bytes (one row at least).
constexpr std::size_t ResultBatchRows = 64;
constexpr std::size_t ResultBatchBytes = 16384;

// The rows for a result table that only stores them (no DISTINCT index, no
// AUTOINC or BLOB field): each row is built in the cursor's record as for
// Post and copied aside whole, or built in its place in the batch, and a
// batch is stored under one take of the engine lock, which no read of a
// source runs under. Rows built before a failure are stored on the way
// out, as row by row. The reads of a batch's rows from a single source may
// all run under one take of the source's engine lock, each read's own take
// then only a level inside it; that lock is let go of before the batch is
// stored, so that it is never held with the result table's, and other
// threads wait at most a batch's reads for it.
class TResultBatch {
public:
    explicit TResultBatch(TQUVAOTableCursor& table) : table_(table) {}
    TResultBatch(const TResultBatch&) = delete;
    TResultBatch& operator=(const TResultBatch&) = delete;
    ~TResultBatch() {
        LetGoSource();
        try {
            Flush();
        } catch (const std::exception&) {
            // The failure that ends the fill is the one to report.
        }
    }
    // The source's engine lock, held until the batch is next stored.
    void HoldSource(TQUVDatabaseData& source) {
        if (held_) return;
        source.Lock();
        held_ = &source;
    }
    void LetGoSource() {
        if (held_) std::exchange(held_, nullptr)->Unlock();
    }
    // Whether the table takes its rows in batches; if so, sets them up.
    bool Start() {
        if (!table_.StoresPlainRows()) return false;
        stride_ = static_cast<std::size_t>(table_.Cursor().RecordBufferSize);
        capacity_ = static_cast<std::int32_t>(std::clamp<std::size_t>(ResultBatchBytes / stride_, 1, ResultBatchRows));
        rows_ = std::make_unique_for_overwrite<std::uint8_t[]>(stride_ * static_cast<std::size_t>(capacity_));
        return true;
    }
    // The row built in `record`, stored when the batch is full.
    void Add(const std::uint8_t* record) {
        std::memcpy(Place(), record, stride_);
        Added();
    }
    // Where the next row is built in place; Added counts it in.
    std::uint8_t* Place() { return rows_.get() + static_cast<std::size_t>(staged_) * stride_; }
    void Added() {
        if (++staged_ == capacity_) Flush();
    }
    // Stores the rows added since the last; a refusal raises as Post's.
    void Flush() {
        LetGoSource();
        if (staged_ == 0) return;
        table_.PostRows(rows_.get(), std::exchange(staged_, 0), stride_);
    }

private:
    TQUVAOTableCursor& table_;
    TQUVDatabaseData* held_ = nullptr;
    std::unique_ptr<std::uint8_t[]> rows_;
    std::size_t stride_ = 0;
    std::int32_t capacity_ = 0;
    std::int32_t staged_ = 0;
};

bool IsIntegerBaseType(QUVBaseDataType type) { return type >= bdtShortInt && type <= bdtCardinal; }

// A column copied into one of another type (a set operation's result
// column has the left input's type): a number the result column's integer
// type cannot hold raises as writing it into a table does, never wraps.
void CheckIntegerFits(TQUVAOTableCursor& source, std::int32_t fieldNo, TQUVAOTableCursor& result,
                      std::int32_t column, TQUVVariant& scratch) {
    const TQUVFieldDef& target = result.Field(column);
    const QUVBaseDataType type = QUVAdvancedToBaseType(target.AdvancedType);
    if (!IsIntegerBaseType(type) || !QUVIsNumericType(QUVAdvancedToBaseType(source.Field(fieldNo).AdvancedType)))
        return;
    source.GetFieldValue(scratch, fieldNo);
    if (!scratch.IsNull()) {
        const TQUVIntegerRange range = QUVIntegerTypeRange(type);
        if (IsIntegerBaseType(scratch.DataType())) {
            if (!scratch.FitsIntegerType(type)) QUVCheckValueRange(scratch.GetAsLargeInt(), target.Name, range);
        } else {
            // A whole number, as a table takes it.
            const double rounded = std::nearbyint(scratch.GetAsDouble());
            if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18)) throw rtl::EInvalidOp();
            QUVCheckValueRange(static_cast<std::int64_t>(rounded), target.Name, range);
        }
    }
    scratch.Clear(bdtUnknown);
}

std::string UniqueFieldName(const TQUVFieldDefs& fields, const std::string& name) {
    if (fields.IndexOfName(name) < 0) return name;
    for (std::int32_t k = 1;; ++k) {
        std::string candidate = name + "_" + std::to_string(k);
        if (fields.IndexOfName(candidate) < 0) return candidate;
    }
}

// An index over the columns, named "TEMPORARY_INDEX_" and a counter value
// no index of `existing` has.
void DefineIndex(TQUVIndexDef& index, const TQUVIndexDefs& existing, const std::vector<std::string>& names,
                 const std::vector<std::string>& orders, const std::vector<std::string>& cases, bool unique) {
    index.Name = QUVMakeCountedName("TEMPORARY_INDEX_",
                                    [&existing](const std::string& name) { return existing.IndexOfName(name) >= 0; });
    index.Unique = unique;
    index.SetColumnsFromLists(names, orders, cases);
}

} // namespace

// ---- opening ---------------------------------------------------------------------------------

void TQUVAO::Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    MaterialiseProjected = materialiseProjected;
    if (!Materialised && Condition) Condition->BindToAO(this, outerOperator, outerCursor);
    if ((Left || Right) && !Materialised) UseWhatIsWritten();
    if (Left) Left->Open(false, outerOperator, outerCursor);
    if (Right) Right->Open(false, outerOperator, outerCursor);
    if ((Left || Right) && !Materialised) {
        PrepareInputs();
        if (RowCount >= 0 && HasOrderBy()) SortInputForRowLimit();
        Materialise();
    }
    if (HasOrderBy() && ResultTable->Active() && !ResultTable->HasSelectedIndex()) ApplyOrderByIndex(true);
}

void TQUVAO::SortInputForRowLimit() {
    // The first rows kept are the first in sort order when the input is
    // read in that order: the input's table is sorted by the same columns.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < OrderByFields.size(); ++i) {
        const std::string& name = OrderByFields[i];
        const std::int32_t n = OrderByLink(i);
        TQUVAOTableCursor* table = nullptr;
        std::int32_t fieldNo = -1;
        const bool fromInput = n >= 0 && !Right && Links[static_cast<std::size_t>(n)].SourceOperator == Left.get() &&
                               FindTableSource(n, table, fieldNo, false) && table == Left->ResultTable.get();
        if (!fromInput) QUVRaiseSQLError(QUVErrRowLimitOrder, {name});
        names.push_back(table->Field(fieldNo).Name);
    }
    Left->ResultTable->SetSortOrder(names, OrderByDirections, OrderByCases);
}

void TQUVAO::ApplyOrderByIndex(bool freeLists) {
    if (!ResultTable || !ResultTable->Active()) QUVRaiseSQLError(QUVErrOperatorNoResultTable);
    if (HasOrderBy() && !ResultTable->HasSelectedIndex()) {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < OrderByFields.size(); ++i) {
            const std::string& name = OrderByFields[i];
            const std::int32_t n = OrderByLink(i);
            const TQUVFieldLink* link = n >= 0 ? &Links[static_cast<std::size_t>(n)] : nullptr;
            if (link && link->SourceDataSet == ResultTable.get())
                names.push_back(ResultTable->Field(link->SourceFieldNo).Name);
            else if (link && !link->SourceDataSet)
                QUVRaiseSQLError(QUVErrOperatorFieldNotFound, {name});
            else
                names.push_back(name);  // a field of the table by its own or its visible name
        }
        if (ResultTable->IsTemporaryResult()) {
            TQUVIndexDef index;
            DefineIndex(index, ResultTable->Cursor().GetIndexDefs(), names, OrderByDirections, OrderByCases, false);
            ResultTable->AddIndex(index);
            ResultTable->SelectIndex(index.Name);
        } else {
            ResultTable->SetSortOrder(names, OrderByDirections, OrderByCases);
        }
    }
    if (freeLists) ClearOrderBy();
}

// ---- materialisation ----------------------------------------------------------------------------

std::vector<std::int32_t> TQUVAO::WrittenLinks() const {
    const bool intoDirect = !IntoTableName.empty() && MaterialiseProjected && IntoDirect;
    if (intoDirect && !Projection.empty()) return Projection;
    const bool usedOnly = WritesUsedLinks && (Parent || SelectListBound);
    std::vector<std::int32_t> written;
    for (std::int32_t i = 0; i < LinkCount(); ++i) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(i)];
        if (!link.Hidden && (link.Used || !usedOnly)) written.push_back(i);
    }
    // Rows that only count (COUNT(*) over a join) still need a column to be stored.
    if (written.empty() && LinkCount() > 0) written.push_back(0);
    return written;
}

void TQUVAO::UseWhatIsWritten() {
    // Set before the children open: each passes on what it writes in turn.
    for (const std::int32_t n : WrittenLinks()) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
        TQUVAO* const child = link.SourceOperator;
        if (link.IsExpression || !child || (child != Left.get() && child != Right.get())) continue;
        if (link.SourceFieldNo >= 0 && link.SourceFieldNo < child->LinkCount())
            child->Links[static_cast<std::size_t>(link.SourceFieldNo)].Used = true;
    }
}

void TQUVAO::DefineResultColumns(TQUVFieldDefs& fields, std::vector<std::int32_t>& columnLinks) {
    for (const std::int32_t n : Projection) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
        if (link.Hidden) QUVRaiseSQLError(QUVErrSelectedHiddenField, {TableName, link.Name, link.DisplayName, n});
    }
    const bool intoDirect = !IntoTableName.empty() && MaterialiseProjected && IntoDirect;
    for (const std::int32_t n : WrittenLinks()) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
        TQUVFieldDef& field = fields.AddFieldDef();
        const std::string& name = intoDirect && !link.DisplayName.empty() ? link.DisplayName : link.Name;
        field.Name = UniqueFieldName(fields, name);
        const QUVAdvancedDataType type = WithoutAutoinc(link.DataType);
        std::int32_t size = link.Size;
        if (link.IsExpression && size <= 0 && QUVIsSizedAdvancedType(type)) size = UnsizedTextSize;
        field.SetDataType(type, size);
        field.BlobCompressionAlgorithm = link.BlobCompressionAlgorithm;
        field.BlobCompressionMode = link.BlobCompressionMode;
        if (link.BlobBlockSize > 0) field.BlobBlockSize = link.BlobBlockSize;
        columnLinks.push_back(n);
    }
    fields.CalculateFieldOffsets();
}

void TQUVAO::Materialise() {
    TQUVFieldDefs fields;
    TQUVIndexDefs indexes;
    TQUVConstraintDefs constraints;
    std::vector<std::int32_t> columnLinks;
    DefineResultColumns(fields, columnLinks);
    std::string distinctIndex;
    if (Distinct) {
        // The unique index drops what consecutive rows do not show as equal.
        std::vector<std::string> names;
        for (const std::int32_t n : DistinctFieldNos) {
            const auto column = std::find(columnLinks.begin(), columnLinks.end(), n);
            if (column == columnLinks.end()) {
                const TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
                QUVRaiseSQLError(QUVErrSelectedHiddenField, {TableName, link.Name, link.DisplayName, n});
            }
            names.push_back(fields.GetItem(static_cast<std::int32_t>(column - columnLinks.begin())).Name);
        }
        TQUVIndexDef& index = indexes.AddIndexDef();
        DefineIndex(index, indexes, names, std::vector<std::string>(names.size(), QUVSortAscending),
                    std::vector<std::string>(names.size(), QUVSortCaseSensitive), true);
        QUVIndexDefToConstraint(index, constraints);
        distinctIndex = index.Name;
    }
    const bool intoDirect = !IntoTableName.empty() && MaterialiseProjected && IntoDirect;
    if (intoDirect) {
        ResultTable->DatabaseName = IntoDatabaseName;
        ResultTable->TableName = IntoTableName;
        ResultTable->InMemory = IntoInMemory;
        ResultTable->CreateTable(fields, indexes, constraints);
    } else {
        ResultTable->DisableTempFiles = DisableTempFiles;
        ResultTable->CreateTemporary(fields, indexes, constraints);
    }
    FillResultTable(columnLinks);
    // A table of the user's keeps no index of the statement's.
    if (intoDirect && !distinctIndex.empty()) ResultTable->DeleteIndex(distinctIndex);
    SwitchToResultTable(columnLinks);
}

struct TQUVAO::TFillPlan {
    // How each column's field was last copied: a row whose column comes
    // from the same table and field again (a union switches its inputs
    // between rows) copies it the same way, and a kept plan's next fill
    // too while the cursors it copied between are those open.
    struct TColumnCopy {  // the pointers together: no padding between them
        TQUVAOTableCursor* table = nullptr;
        const TQUVLocalCursor* from = nullptr;
        const TQUVLocalCursor* to = nullptr;
        std::int32_t fieldNo = -1;
        bool asBytes = false;
        TQUVLocalCursor::TByteCopy bytes;
    };
    // Where each column's value is read, as FindTableSource finds it: the
    // chain of links down the child operators is fixed for the fill and
    // followed once, at the column's first row. At each row only what may
    // change is looked at: the side an outer join passed as Null on the
    // way, and the table and field of the link at the chain's end (a union
    // switches them), which gives no value when the table has no row.
    // An input an operator on the way takes the value from: the value is
    // Null while that operator passes the input as Null (an outer join).
    struct TNullSide {
        const TQUVAO* op;
        bool left;
    };
    struct TColumnRoute {
        bool followed = false;
        bool perRow = false;  // a link out of range: FindTableSource's own walk, row by row
        std::size_t firstSide = 0;  // the route's inputs in `sides`
        std::size_t sideCount = 0;
        const TQUVFieldLink* tableLink = nullptr;  // none: the value is computed
    };
    std::vector<TColumnCopy> Copies;
    // Made at the second row: a fill of one row follows each chain once
    // either way (a kept plan has them from its second fill on). Every
    // route's inputs are in one list, so that a fill of few rows pays no
    // allocation per column.
    std::vector<TColumnRoute> Routes;
    std::vector<TNullSide> Sides;
};

void TQUVAO::TFillPlanDeleter::operator()(TFillPlan* plan) const noexcept { delete plan; }

TQUVAO::TFillPlan& TQUVAO::KeptFillPlan() {
    if (!keptFillPlan_) keptFillPlan_.reset(new TFillPlan);
    return *keptFillPlan_;
}

void TQUVAO::FillResultTable(const std::vector<std::int32_t>& columnLinks) {
    TQUVAOTableCursor& result = *ResultTable;
    std::vector<std::unique_ptr<TQUVVariant>> previous;
    for (std::int32_t i = 0; i < DistinctFieldCount; ++i) previous.push_back(std::make_unique<TQUVVariant>());
    TQUVVariant current;
    std::int64_t written = 0;
    std::int64_t passed = 0;
    bool havePrevious = false;
    using TColumnCopy = TFillPlan::TColumnCopy;
    using TColumnRoute = TFillPlan::TColumnRoute;
    using TNullSide = TFillPlan::TNullSide;
    std::vector<TColumnCopy> copies;
    std::vector<TColumnRoute> routes;
    std::vector<TNullSide> sides;
    // The fills again of a kept tree (the links to the result table wait
    // aside meanwhile) share one plan: taken here, given back at the end.
    TFillPlan* const kept = KeepInputs && !inputLinks_.empty() ? &KeptFillPlan() : nullptr;
    const bool refill = kept && kept->Copies.size() == columnLinks.size();
    if (refill) {
        copies.swap(kept->Copies);
        routes.swap(kept->Routes);
        sides.swap(kept->Sides);
        // A copy taken between cursors other than those open now is taken again.
        const TQUVLocalCursor* const target = &result.Local();
        for (TColumnCopy& copy : copies)
            if (copy.table && (copy.to != target || !copy.table->Active() || copy.from != &copy.table->Local()))
                copy = TColumnCopy();
    } else {
        copies.resize(columnLinks.size());
    }
    struct TGiveBack {
        TFillPlan* kept;
        std::vector<TColumnCopy>& copies;
        std::vector<TColumnRoute>& routes;
        std::vector<TNullSide>& sides;
        ~TGiveBack() {
            if (!kept) return;
            kept->Copies.swap(copies);
            kept->Routes.swap(routes);
            kept->Sides.swap(sides);
        }
    } const giveBack{kept, copies, routes, sides};
    // A row of this fill copied already; a kept plan filling again makes the
    // routes at once, for this fill and the next.
    bool rowCopied = false;
    // A table that only stores its rows takes them in batches from the
    // second row on (a fill of one row sets none up).
    enum class TBatching : std::uint8_t { Undecided, No, Yes };
    TBatching batching = Distinct ? TBatching::No : TBatching::Undecided;
    TResultBatch batch(result);
    const auto follow = [this, &sides](std::int32_t n, TColumnRoute& route) {
        route.followed = true;
        route.firstSide = sides.size();
        for (TQUVAO* op = this;;) {
            if (n < 0 || static_cast<std::size_t>(n) >= op->Links.size()) {
                route.perRow = true;
                break;
            }
            const TQUVFieldLink& link = op->Links[static_cast<std::size_t>(n)];
            if (link.IsExpression) break;
            if (link.SourceDataSet) {
                route.tableLink = &link;
                break;
            }
            TQUVAO* const child = link.SourceOperator;
            if (!child || child == op) break;
            if (child == op->Left.get())
                sides.push_back({op, true});
            else if (child == op->Right.get())
                sides.push_back({op, false});
            op = child;
            n = link.SourceFieldNo;
        }
        route.sideCount = sides.size() - route.firstSide;
    };
    const auto tableSource = [this, &follow, &routes, &sides](std::size_t c, std::int32_t n, TQUVAOTableCursor*& table,
                                                              std::int32_t& fieldNo) {
        if (routes.empty()) return FindTableSource(n, table, fieldNo);
        TColumnRoute& route = routes[c];
        if (!route.followed) follow(n, route);
        if (route.perRow) return FindTableSource(n, table, fieldNo);
        if (!route.tableLink) return false;
        for (std::size_t i = route.firstSide; i < route.firstSide + route.sideCount; ++i) {
            const TNullSide& side = sides[i];
            if (side.left ? side.op->LeftIsNull : side.op->RightIsNull) return false;
        }
        if (route.tableLink->SourceDataSet->IsEmpty()) return false;
        table = route.tableLink->SourceDataSet;
        fieldNo = route.tableLink->SourceFieldNo;
        return true;
    };
    // A fill that only steps its one table child and copies the bytes of
    // that table's columns does the same for each row: after its second row,
    // it reads a batch's rows under one take of the table's engine lock (see
    // TResultBatch) and builds each row in its place in the batch.
    // Both stay out of line and are given the plan's lists, so that the
    // loop below keeps its registers.
    const auto singleSource = [this, &result] [[gnu::noinline]] (std::span<const TColumnCopy> copies,
                                                                std::span<const TColumnRoute> routes)
        -> TQUVDatabaseData* {
        if (Condition || Distinct || Right || !Left || !Left->IsTableLeaf || !Left->Materialised ||
            !Left->ResultTable || !dynamic_cast<TQUVAOChildRows*>(this) || routes.size() != copies.size())
            return nullptr;
        const TQUVAOTableCursor* const table = Left->ResultTable.get();
        for (const TColumnRoute& route : routes)
            if (route.perRow || !route.tableLink || route.tableLink->SourceDataSet != table) return nullptr;
        for (const TColumnCopy& copy : copies)
            if (copy.table != table || !copy.asBytes || copy.from != &table->Local() || copy.to != &result.Local())
                return nullptr;
        return &table->Local().Database();
    };
    // The rows after the one that set the batches up, when singleSource
    // finds the fill plain: the same checks of each row as below. This
    // operator's rows are its table child's (TQUVAOChildRows, not
    // materialised while it fills), and that child's are its table's: the
    // rows are stepped through on the table itself.
    const auto fillPlainRows = [this, &result, &batch, &written, &passed] [[gnu::noinline]] (
                                   TQUVDatabaseData& source, std::span<const TColumnCopy> copies) {
        // The result table's layout stays as it is through the fill: its
        // blank record (InitRecord's, without defaults) serves every row.
        const std::span<const std::uint8_t> blank = result.Local().BlankRecord();
        TQUVAOTableCursor& table = *Left->ResultTable;
        for (batch.HoldSource(source), table.Next(); !table.Eof(); batch.HoldSource(source), table.Next()) {
            if (RowCount >= 0 && written >= RowCount) break;
            if (++passed < FirstRow) continue;
            // Every column is the same bytes of the same table as in the
            // row before: the row is built in its place in the batch, as
            // Append and the copies build it in the cursor's record.
            std::uint8_t* const row = batch.Place();
            std::memcpy(row, blank.data(), blank.size());
            for (const TColumnCopy& copy : copies) copy.bytes.Apply(copy.from->CurrentRecord, row);
            batch.Added();
            ++written;
        }
    };
    for (First(); !Eof(); Next()) {
        if (RowCount >= 0 && written >= RowCount) break;
        if (Condition && !Condition->GetBooleanValue()) continue;
        // TOP n, m counts the rows that pass the condition.
        if (++passed < FirstRow) continue;
        if (Distinct) {
            bool same = havePrevious;
            for (std::int32_t i = 0; i < DistinctFieldCount; ++i) {
                GetFieldValue(current, DistinctFieldNos[static_cast<std::size_t>(i)], true);
                TQUVVariant& before = *previous[static_cast<std::size_t>(i)];
                if (same && current.Compare(before, false, false, false) != QUVCompareEqual) same = false;
                before.Assign(current, true);
            }
            havePrevious = true;
            if (same) continue;
        }
        result.Append();
        if ((rowCopied || refill) && routes.empty()) {
            routes.resize(columnLinks.size());
            sides.reserve(columnLinks.size());
        }
        rowCopied = true;
        TQUVLocalCursor& to = result.Cursor();
        for (std::size_t c = 0; c < columnLinks.size(); ++c) {
            const std::int32_t n = columnLinks[c];
            const auto column = static_cast<std::int32_t>(c);
            TQUVAOTableCursor* source = nullptr;
            std::int32_t fieldNo = -1;
            if (tableSource(c, n, source, fieldNo)) {
                TQUVLocalCursor& from = source->Cursor();
                TColumnCopy& copy = copies[c];
                if (copy.table != source || copy.fieldNo != fieldNo) {
                    copy.asBytes = from.ByteCopyOf(fieldNo, true, to, column, copy.bytes);
                    copy.table = source;
                    copy.fieldNo = fieldNo;
                    copy.from = &from;
                    copy.to = &to;
                }
                if (copy.asBytes) {
                    copy.bytes.Apply(from.CurrentRecord, to.CurrentRecord);
                } else {
                    CheckIntegerFits(*source, fieldNo, result, column, Scratch);
                    from.CopyFieldValue(fieldNo, true, to, column);
                }
            } else {
                GetFieldValue(Scratch, n, true);
                result.SetFieldValue(Scratch, column);
                Scratch.Clear(bdtUnknown);
            }
        }
        if (batching == TBatching::Undecided && written > 0) {
            batching = batch.Start() ? TBatching::Yes : TBatching::No;
            TQUVDatabaseData* const source = batching == TBatching::Yes ? singleSource(copies, routes) : nullptr;
            if (source) {
                batch.Add(to.CurrentRecord);
                ++written;
                fillPlainRows(*source, copies);
                break;
            }
        }
        if (batching == TBatching::Yes) {
            batch.Add(to.CurrentRecord);
            ++written;
        } else if (result.Post(Distinct)) {
            ++written;
        }
    }
    batch.Flush();
    RowCount = -1;
}

void TQUVAO::SwitchToResultTable(const std::vector<std::int32_t>& columnLinks) {
    TQUVAOTableCursor& result = *ResultTable;
    std::vector<std::int32_t> columnOf(Links.size(), -1);
    for (std::size_t c = 0; c < columnLinks.size(); ++c)
        columnOf[static_cast<std::size_t>(columnLinks[c])] = static_cast<std::int32_t>(c);
    // The visible fields: the selected columns in select-list order under
    // their display names; every column when nothing is selected.
    std::vector<std::string> names;
    std::vector<std::string> aliases;
    if (Projection.empty()) {
        for (std::int32_t c = 0; c < result.FieldCount(); ++c) {
            names.push_back(result.Field(c).Name);
            aliases.emplace_back();
        }
    } else {
        for (const std::int32_t n : Projection) {
            const std::int32_t column = columnOf[static_cast<std::size_t>(n)];
            if (column < 0) continue;
            names.push_back(result.Field(column).Name);
            aliases.push_back(Links[static_cast<std::size_t>(n)].DisplayName);
        }
    }
    if (!names.empty()) result.SetProjection(names, aliases);
    // The inputs go below: their names stay for the lookups of a subquery
    // that runs while an enclosing operator reads this one.
    if (!KeepInputs) inputNames_ = NamesForLookup();
    if (KeepInputs) {
        // The links to the inputs stay for Refill; those below are copies.
        std::vector<TQUVFieldLink> switched;
        switched.reserve(Links.size());
        for (const TQUVFieldLink& link : Links) {
            switched.push_back(ShapeOfLink(link));
            switched.back().DisplayName = link.DisplayName;
        }
        inputLinks_ = std::move(Links);
        Links = std::move(switched);
        columnLinks_ = columnLinks;
    }
    for (std::size_t i = 0; i < Links.size(); ++i) {
        TQUVFieldLink& link = Links[i];
        link.Expression.reset();
        link.IsExpression = false;
        link.IsAggregate = false;
        link.SourceOperator = nullptr;
        link.SourceDataSet = columnOf[i] >= 0 ? &result : nullptr;
        link.SourceFieldNo = columnOf[i];
        if (columnOf[i] < 0) link.Hidden = true;  // not kept: unreadable from now on
    }
    Materialised = true;
    LeftIsNull = RightIsNull = false;
    // What the walk over the inputs held goes while they are still open.
    ReleaseInputs();
    if (!KeepInputs) {
        Left.reset();
        Right.reset();
    }
    result.First();
}

void TQUVAO::Refill() {
    RefillRows();
    ResultTable->First();
}

void TQUVAO::RefillRows() {
    if (!KeepInputs || !Materialised || inputLinks_.empty()) QUVRaiseSQLError(QUVErrOperatorNoResultTable);
    for (TQUVAO* child : {Left.get(), Right.get()})
        if (child && !child->IsTableLeaf) {
            child->RefillRows();
            child->ResultTable->FirstWhenRead();
        }
    // The rows are computed through the links to the inputs, as at the first
    // fill; the links to the result table come back in every case.
    std::swap(Links, inputLinks_);
    Materialised = false;
    const TQUVOnExit back([this] {
        ReleaseInputs();
        std::swap(Links, inputLinks_);
        Materialised = true;
    });
    // The inputs are ordered and the walk set up as at the first fill.
    PrepareInputs();
    ResultTable->EmptyTable();
    ResultTable->ShowEveryField();
    FillResultTable(columnLinks_);
    ResultTable->ShowProjection();
}
