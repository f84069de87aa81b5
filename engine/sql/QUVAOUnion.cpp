// Set operations: pairing the inputs' columns and merging their rows.
#include <algorithm>
#include <utility>

#include "DBText.h"
#include "QUVDefinitions.h"
#include "QUVExcept.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"

namespace {

// The visible field of that name, or -1.
std::int32_t VisibleIndex(const TQUVAOTableCursor& table, const std::string& name) {
    // If a name occurs twice, the first visible field wins, so a later duplicate can't be reached
    // by name.
    for (std::int32_t i = 0; i < table.VisibleFieldCount(); ++i)
        if (db::SameText(table.VisibleField(i).Name, name)) return i;
    return -1;
}

// The input in ascending, case-sensitive order over the fields; a live
// table with DISTINCT keeps passing over its repeated rows.
void SortByFields(TQUVAO& input, const std::vector<std::int32_t>& fieldNos) {
    // fieldNos are record field numbers, as kept in LeftFieldNos and RightFieldNos, not visible
    // positions. The sort calls want names, hence the lookup.
    TQUVAOTableCursor& table = *input.ResultTable;
    std::vector<std::string> names;
    for (const std::int32_t fieldNo : fieldNos) names.push_back(table.Field(fieldNo).Name);
    const std::vector<std::string> orders(names.size(), QUVSortAscending);
    const std::vector<std::string> cases(names.size(), QUVSortCaseSensitive);
    if (input.IsTableLeaf && input.Distinct)
        table.SetDistinctOrder(names, orders, cases);
    else
        table.SetSortOrder(names, orders, cases);
}

} // namespace

// Opens both inputs, pairs their columns, builds one result link per pair and, unless every row is
// kept, sorts both inputs for the merge in Step. The inputs must be open before pairing, because
// the columns are read from their result tables.
TQUVAOUnion::TQUVAOUnion(std::unique_ptr<TQUVAO> left, std::unique_ptr<TQUVAO> right, std::uint8_t unionKind,
                         TQUVAO* outerOperator, TQUVCursor* outerCursor, bool byName, bool distinct,
                         const TQUVFields* correspondingFields)
    : TQUVAO(std::move(left), std::move(right)), UnionKind(unionKind) {
    Materialised = false;
    if (UnionKind > QUVUnionKindExcept) QUVRaiseSQLError(QUVErrUnionKind, {static_cast<std::int32_t>(UnionKind)});
    Left->Open(false, outerOperator, outerCursor);
    Right->Open(false, outerOperator, outerCursor);
    TQUVAOTableCursor& leftTable = *Left->ResultTable;
    TQUVAOTableCursor& rightTable = *Right->ResultTable;

    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;  // visible field numbers
    if (correspondingFields) {
        if (correspondingFields->Count() == 0) QUVRaiseSQLError(QUVErrUnionCorrespondingEmpty, {0});
        // The result columns follow the order of this list. A name found on one side only is
        // skipped; an error comes only when no pair remains.
        for (const TQUVSelectListItem& item : correspondingFields->Items) {
            const std::int32_t l = VisibleIndex(leftTable, item.FieldName);
            const std::int32_t r = VisibleIndex(rightTable, item.FieldName);
            if (l >= 0 && r >= 0) pairs.emplace_back(l, r);
        }
    } else if (byName) {
        for (std::int32_t l = 0; l < leftTable.VisibleFieldCount(); ++l) {
            const std::int32_t r = VisibleIndex(rightTable, leftTable.VisibleField(l).Name);
            if (r >= 0) pairs.emplace_back(l, r);
        }
    } else {
        if (leftTable.VisibleFieldCount() != rightTable.VisibleFieldCount())
            QUVRaiseSQLError(QUVErrUnionColumnCount, {leftTable.VisibleFieldCount(), rightTable.VisibleFieldCount()});
        for (std::int32_t i = 0; i < leftTable.VisibleFieldCount(); ++i) pairs.emplace_back(i, i);
    }
    if (pairs.empty()) QUVRaiseSQLError(QUVErrUnionNoPairs, {0});

    std::string names;
    for (const auto& [l, r] : pairs) {
        const TQUVFieldDef& leftField = leftTable.VisibleField(l);
        const TQUVFieldDef& rightField = rightTable.VisibleField(r);
        TQUVFieldLink link = LinkToField(leftField, leftTable, leftField.FieldNo);
        link.DisplayName = link.Name;
        // The link starts as a copy of the left field, so the wider size is needed for right
        // values to fit: sizes 10 and 25 give 25.
        link.Size = std::max(leftField.Size, rightField.Size);
        link.Hidden = false;
        link.Used = true;
        // Columns an index cannot order are carried, not compared.
        if (!leftField.IsBlob() && !rightField.IsBlob()) {
            // LinkCount() is read before the link is added, so it is the index this link is about
            // to get. With a BLOB second of three columns, comparedPairs_ becomes 0, 2.
            comparedPairs_.push_back(LinkCount());
            names += (names.empty() ? "" : ";") + link.Name;
        }
        Links.push_back(std::move(link));
        // Links, LeftFieldNos and RightFieldNos grow together; entry i of each describes result
        // column i, which TakeSide and CompareRows rely on.
        LeftFieldNos.push_back(leftField.FieldNo);
        RightFieldNos.push_back(rightField.FieldNo);
    }
    // INTERSECT and EXCEPT need sorted inputs even without distinct, so only a plain UNION skips
    // the sort.
    unionAll_ = UnionKind == QUVUnionKindUnion && !distinct;
    if (!unionAll_) {
        if (comparedPairs_.empty()) QUVRaiseSQLError(QUVErrUnionNotComparable, {Links.front().Name});
        std::vector<std::int32_t> leftFields;
        std::vector<std::int32_t> rightFields;
        for (const std::int32_t k : comparedPairs_) {
            leftFields.push_back(LeftFieldNos[static_cast<std::size_t>(k)]);
            rightFields.push_back(RightFieldNos[static_cast<std::size_t>(k)]);
        }
        // Both inputs are sorted by the same pairs in the same order that CompareRows uses. A
        // different order on one side would make the merge miss equal rows.
        SortByFields(*Left, leftFields);
        SortByFields(*Right, rightFields);
    }
    // distinct rules out unionAll_, so the check above has already ensured that names holds at
    // least one column.
    if (distinct) SetDistinctFields(names);
}

// ---- rows -------------------------------------------------------------------------------------

std::int32_t TQUVAOUnion::CompareRows() {
    // The first unequal pair decides. Both inputs must stand on a row, so callers test Eof first.
    for (const std::int32_t k : comparedPairs_) {
        const auto i = static_cast<std::size_t>(k);
        Left->ResultTable->GetFieldValue(leftValue_, LeftFieldNos[i]);
        Right->ResultTable->GetFieldValue(rightValue_, RightFieldNos[i]);
        std::uint8_t result = QUVCompareEqual;
        try {
            result = leftValue_.Compare(rightValue_, false, false, false);
        } catch (const EQUVException& e) {
            QUVRaiseSQLError(QUVErrUnionCompare, {Left->ResultTable->Field(LeftFieldNos[i]).Name,
                                                  Right->ResultTable->Field(RightFieldNos[i]).Name, e.Message});
        }
        if (result != QUVCompareEqual) {
            RowCompare = result;
            return result == QUVCompareLess ? -1 : 1;
        }
    }
    RowCompare = QUVCompareEqual;
    return 0;
}

// Repoints every link at the chosen input, so the result columns read from that input's current
// row without copying it.
void TQUVAOUnion::TakeSide(bool left) {
    FromLeft = left;
    TQUVAOTableCursor* table = (left ? Left : Right)->ResultTable.get();
    const std::vector<std::int32_t>& fieldNos = left ? LeftFieldNos : RightFieldNos;
    for (std::size_t i = 0; i < Links.size(); ++i) {
        Links[i].SourceDataSet = table;
        Links[i].SourceFieldNo = fieldNos[i];
    }
}

void TQUVAOUnion::InternalFirst() {
    Ended = false;
    // Tells Step not to advance, since both inputs already stand on their first rows.
    started_ = false;
    Left->First();
    Right->First();
    Step();
}

void TQUVAOUnion::InternalNext() {
    if (!Ended) Step();
}

void TQUVAOUnion::Step() {
    TQUVAO& left = *Left;
    TQUVAO& right = *Right;
    const bool first = !started_;
    started_ = true;
    if (UnionKind == QUVUnionKindUnion) {
        // Only the input that supplied the last row moves on; the other still holds a row not yet
        // delivered.
        if (!first) (FromLeft ? left : right).Next();
        if (left.Eof() && right.Eof()) {
            Ended = true;
        } else if (left.Eof()) {
            TakeSide(false);
        } else if (right.Eof() || unionAll_) {
            TakeSide(true);  // UNION ALL: every left row, then every right row
        } else {
            const std::int32_t order = CompareRows();
            // order is kept because the loop's comparisons change RowCompare. With left 1, 3 and
            // right 1, 1, 2, the first step passes both right 1s and takes left 1; the next steps
            // give 2 from the right, then 3 from the left.
            if (order == 0) {
                // The right rows equal to this left row are dropped.
                while (!right.Eof() && CompareRows() == 0) right.Next();
            }
            TakeSide(order <= 0);
        }
        return;
    }
    // INTERSECT and EXCEPT walk the left rows, the right input kept at the
    // first row not below the current left row.
    if (!first) left.Next();
    // With left 1, 2, 4 and right 2, 3, INTERSECT gives 2 and EXCEPT gives 1, 4. The right input
    // stays put on a match, so a repeated left row meets the same right row again.
    for (;; left.Next()) {
        if (left.Eof()) {
            Ended = true;
            return;
        }
        while (!right.Eof() && CompareRows() > 0) right.Next();
        // Compared again because the loop above can also stop at the end of the right input, where
        // no row is left to compare.
        const bool onRight = !right.Eof() && CompareRows() == 0;
        if (onRight == (UnionKind == QUVUnionKindIntersect)) {
            TakeSide(true);
            return;
        }
    }
}
