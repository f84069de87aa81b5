// Grouping with aggregates, derived tables and TOP.
#include <algorithm>
#include <limits>

#include "DBText.h"
#include "QUVExcept.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"
#include "RtlExcept.h"

// ---- grouping ---------------------------------------------------------------------------------

TQUVAOGroupBy::TQUVAOGroupBy(std::unique_ptr<TQUVAO> input, const TQUVFields* groupByFields,
                             const std::vector<TQUVSelectListItem>& selectList, std::int32_t high)
    : TQUVAO(std::move(input), nullptr) {
    // Every link of the input is copied under the same number and starts hidden, so link n here is
    // link n of the input. Those numbers go into GroupFieldNos and are used later for reading
    // values, sorting and checking the select list.
    Materialised = false;
    IsGroupBy = true;
    // A null list and an empty one mean the same: the whole input is one group, and GroupFieldNos
    // stays empty.
    NoGroupColumns = !groupByFields || groupByFields->Count() == 0;
    for (std::int32_t i = 0; i < Left->LinkCount(); ++i) {
        Links.push_back(LinkToChild(*Left, i));
        Links.back().Hidden = true;
    }
    if (NoGroupColumns) return;
    for (std::int32_t i = 0; i < groupByFields->Count(); ++i) {
        const TQUVSelectListItem& column = groupByFields->Item(i);
        std::vector<std::int32_t> found;
        std::int32_t count = FindFieldsPreferExact(column.FieldName, column.TableName, true, &found, false, false);
        if (count == 0) {
            // GROUP BY may name a select-list alias of a column or of a
            // computed item already bound below as a column of its own.
            const auto last = std::min<std::size_t>(static_cast<std::size_t>(std::max(high, -1) + 1), selectList.size());
            // `high` is the last index to look at, not a count: 2 with five items tries items 0 to
            // 2, and -1 tries none. The first alias that leads to a column ends the search.
            for (std::size_t k = 0; k < last && count == 0; ++k) {
                const TQUVSelectListItem& item = selectList[k];
                if (item.Alias.empty() || !db::SameText(item.Alias, column.FieldName)) continue;
                // An aggregate has no value until its group has been read, so its alias cannot
                // form the groups.
                if (item.Expression && item.Expression->IsAggregated()) continue;
                if (item.FieldName.empty()) continue;
                count = FindFieldsPreferExact(item.FieldName, item.TableName, true, &found, false, false);
            }
        }
        if (count == 0) QUVRaiseSQLError(QUVErrGroupByField, {column.TableName, column.FieldName, i, 0});
        // When several columns answer, the first one is taken. GroupFieldNos and groupValues_ grow
        // together, one entry per grouping column, and are later read with the same index.
        GroupFieldNos.push_back(found.front());
        GroupFields += (GroupFields.empty() ? "" : ";") + Links[static_cast<std::size_t>(found.front())].Name;
        groupValues_.push_back(std::make_unique<TQUVVariant>());
    }
}

void TQUVAOGroupBy::BindSelectList(std::vector<TQUVSelectListItem>& items, std::int32_t high, bool distinct,
                                   TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    // The plain columns as written, before binding names computed items by their links.
    std::vector<TQUVSelectListItem> columns;
    const auto last = std::min<std::size_t>(static_cast<std::size_t>(std::max(high, -1) + 1), items.size());
    for (std::size_t i = 0; i < last; ++i)
        if (!items[i].IsExpression && !items[i].AllFields && items[i].FieldName != "*")
            columns.push_back(items[i].CopyNames());
    // DISTINCT is held back from the base call and applied at the end, once the projection has
    // passed the checks below.
    TQUVAO::BindSelectList(items, high, false, outerOperator, outerCursor);
    if (QUVBindMissed()) return;
    // Grouped by A, an item A + 1 passes, while B + 1 raises because B can differ within one
    // group.
    for (const std::int32_t n : Projection) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
        if (link.IsExpression && !link.IsAggregate && !QUVUsesOnlyOperatorFields(*link.Expression, *this, GroupFieldNos))
            QUVRaiseSQLError(QUVErrNotGroupExpression, {link.Name, link.DisplayName});
    }
    // The input's columns the groups are formed by, for items computed below.
    std::vector<std::int32_t> groupedInputs;
    // An item computed by the input refers to the input's own link numbers, so the grouping links
    // are translated to those before such an item is checked.
    for (const std::int32_t g : GroupFieldNos) {
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(g)];
        if (link.SourceOperator == Left.get()) groupedInputs.push_back(link.SourceFieldNo);
    }
    for (const TQUVSelectListItem& column : columns) {
        std::vector<std::int32_t> found;
        if (FindFieldsPreferExact(column.FieldName, column.TableName, false, &found, true, false) == 0)
            QUVRaiseSQLError(QUVErrGroupSelectField, {column.FieldName, column.TableName});
        const std::int32_t n = found.front();
        if (std::find(GroupFieldNos.begin(), GroupFieldNos.end(), n) != GroupFieldNos.end()) continue;
        // An item computed below (beside a computed grouping column) is
        // grouped when it is built from grouping columns only.
        const TQUVFieldLink& link = Links[static_cast<std::size_t>(n)];
        // Stays null unless the link passes a column of the input straight through; only then can
        // the input's link show an expression behind a plain name.
        const TQUVFieldLink* computed = link.SourceOperator == Left.get() && !link.IsExpression
                                            ? &Left->Links.at(static_cast<std::size_t>(link.SourceFieldNo))
                                            : nullptr;
        if (computed && computed->IsExpression && computed->Expression && !computed->IsAggregate) {
            if (!QUVUsesOnlyOperatorFields(*computed->Expression, *Left, groupedInputs))
                QUVRaiseSQLError(QUVErrNotGroupExpression, {computed->Name, computed->DisplayName});
            continue;
        }
        QUVRaiseSQLError(QUVErrNotGroupField, {column.TableName, column.FieldName, n, link.Name});
    }
    if (distinct) SetDistinctLinks(Projection);
}

// SameGroup compares a row only with the group being read, so equal keys must be neighbours:
// unsorted keys 1, 2, 1 would give three groups instead of two.
void TQUVAOGroupBy::PrepareInputs() {
    if (NoGroupColumns) return;
    // Equal groups arrive together: the input in the order of the grouping columns.
    std::vector<std::string> names;
    for (const std::int32_t n : GroupFieldNos) names.push_back(Left->TableFieldName(Links[static_cast<std::size_t>(n)].SourceFieldNo));
    Left->ResultTable->SetSortOrder(names, std::vector<std::string>(names.size(), QUVSortAscending),
                                    std::vector<std::string>(names.size(), QUVSortCaseSensitive));
}

// Before materialisation this is the number of input rows, not of groups: ten rows in three groups
// report 10.
std::int64_t TQUVAOGroupBy::InternalRecordCount() {
    return Materialised ? ResultTable->RecordCount() : Left->RecordCount();
}

// HAVING keeps aggregates of its own in Condition, so it is reset and fed together with the links;
// otherwise it would carry totals over from the previous group.
void TQUVAOGroupBy::ResetAggregates() {
    for (TQUVFieldLink& link : Links)
        if (link.IsAggregate) link.Expression->ResetAggregates();
    if (Condition) Condition->ResetAggregates();
}

void TQUVAOGroupBy::Accumulate() {
    for (TQUVFieldLink& link : Links)
        if (link.IsAggregate) link.Expression->Accumulate();
    if (Condition) Condition->Accumulate();
}

// Tells whether the input's current row belongs to the group whose key ReadGroup saved in
// groupValues_. The first column that differs decides.
bool TQUVAOGroupBy::SameGroup() {
    for (std::size_t k = 0; k < GroupFieldNos.size(); ++k) {
        const std::int32_t n = GroupFieldNos[k];
        GetFieldValue(current_, n, true);
        std::uint8_t result = QUVCompareEqual;
        try {
            // A failed comparison is raised again with the column's name given twice, since both
            // values come from the same column.
            result = current_.Compare(*groupValues_[k], false, false, false);
        } catch (const EQUVException& e) {
            const std::string& name = Links[static_cast<std::size_t>(n)].Name;
            QUVRaiseSQLError(QUVErrGroupCompare, {name, name, e.Message});
        }
        if (result != QUVCompareEqual) return false;
    }
    return true;
}

// The input must stand on the first row of a group, not at its end. With keys 1, 1, 2 the loop
// accumulates two rows, stops on the third and steps back to the second, so InternalNext needs a
// single Next to reach the new group.
void TQUVAOGroupBy::ReadGroup() {
    ResetAggregates();
    for (std::size_t k = 0; k < GroupFieldNos.size(); ++k) GetFieldValue(*groupValues_[k], GroupFieldNos[k], true);
    for (;;) {
        Accumulate();
        Left->Next();
        if (Left->Eof() || !SameGroup()) break;
    }
    // The group's row is its last input row: the input is complete, read
    // from its table.
    TQUVAOTableCursor& input = *Left->ResultTable;
    // At the end of the input the group's last row is the table's last; otherwise the loop has
    // gone one row too far. Without the step back, plain columns would show the next group's
    // values.
    if (input.Eof())
        input.Last();
    else
        input.Prior();
}

void TQUVAOGroupBy::InternalFirst() {
    Ended = false;
    FirstStep = true;
    Left->First();
    if (NoGroupColumns) {
        // COUNT(*) alone, with no HAVING to feed, is the input's row count.
        bool countOnly = !Condition;
        for (const TQUVFieldLink& link : Links)
            if (link.IsAggregate && !link.Expression->IsAggregateNode()) countOnly = false;
        if (countOnly) {
            const std::int64_t count = Left->RecordCount();
            // The aggregates take a 32-bit count, so 2147483648 rows raise an overflow instead of
            // being cut short by the cast.
            if (count > std::numeric_limits<std::int32_t>::max()) throw rtl::EIntOverflow();
            for (TQUVFieldLink& link : Links)
                if (link.IsAggregate) link.Expression->SetAggregateRowCount(static_cast<std::int32_t>(count));
        } else {
            ResetAggregates();
            for (; !Left->Eof(); Left->Next()) Accumulate();
            // The scan ended past the last row; going back to the start puts the input on a row
            // again, if it has one.
            Left->First();
        }
        return;  // exactly one row, also for an empty input
    }
    // With grouping columns an empty input gives no row at all, unlike the single row above.
    if (Left->Eof()) {
        Ended = true;
        return;
    }
    ReadGroup();
}

void TQUVAOGroupBy::InternalNext() {
    FirstStep = false;
    if (Ended) return;
    if (NoGroupColumns) {
        Ended = true;
        return;
    }
    Left->Next();
    if (Left->Eof()) {
        Ended = true;
        return;
    }
    ReadGroup();
}

// ---- derived tables and TOP -----------------------------------------------------------------

TQUVAOChildRows::TQUVAOChildRows(std::unique_ptr<TQUVAO> child) : TQUVAO(std::move(child), nullptr) {
    Materialised = false;
    TQUVAO& source = *Left;
    auto add = [&](std::int32_t n) {
        TQUVFieldLink link = LinkToChild(source, n);
        const TQUVFieldLink& from = source.Links[static_cast<std::size_t>(n)];
        // Outer queries see a bound select list by its display names, so these replace the child's
        // own link names.
        if (source.SelectListBound && !from.DisplayName.empty()) link.Name = from.DisplayName;
        Links.push_back(std::move(link));
    };
    if (source.SelectListBound) {
        // Only visible projected links are taken, in projection order, so numbers may differ from
        // the child's: a projection of 4, 1 becomes links 0 and 1.
        for (const std::int32_t n : source.Projection)
            if (!source.Links[static_cast<std::size_t>(n)].Hidden) add(n);
    } else {
        for (std::int32_t n = 0; n < source.LinkCount(); ++n) add(n);
    }
}

std::int64_t TQUVAOChildRows::InternalRecordCount() {
    return Materialised ? ResultTable->RecordCount() : Left->RecordCount();
}

void TQUVAOChildRows::PassRowLimitsToChild(std::int64_t firstRow, std::int64_t rowCount) {
    Left->SetRowLimits(firstRow, rowCount);
    // A child that applies the limits itself has already skipped the leading rows. For ten rows
    // from row 11 it delivers just those ten, and skipping again here would leave none.
    if (RowCount >= 0 && !Left->IsTableLeaf && Left->RowCount >= 0) FirstRow = 1;
}

void TQUVAOTableExpr::Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    // The order has to move before the base call opens the inputs.
    if (!Materialised && Left && Left->IsTableLeaf && Left->HasOrderBy()) TakeOverLeafOrderBy();
    TQUVAO::Open(materialiseProjected, outerOperator, outerCursor);
}

void TQUVAOTableExpr::TakeOverLeafOrderBy() {
    TQUVAO& leaf = *Left;
    std::vector<std::string> tableNames;
    for (std::size_t i = 0; i < leaf.OrderByFields.size(); ++i) {
        const std::int32_t n = leaf.OrderByLink(i);
        tableNames.push_back(n >= 0 ? leaf.TableFieldName(n) : leaf.OrderByFields[i]);
    }
    // A table index that serves the order costs nothing; otherwise the
    // smaller result is sorted.
    if (leaf.ResultTable->HasSelectedIndex() ||
        leaf.ResultTable->HasIndexForFields(tableNames, leaf.OrderByDirections, leaf.OrderByCases))
        return;
    std::vector<std::string> names;
    std::vector<std::int32_t> links;
    for (std::size_t i = 0; i < leaf.OrderByFields.size(); ++i) {
        const std::string& name = leaf.OrderByFields[i];
        // A column named by its position is the leaf's link, never a name.
        const bool positional = i < leaf.OrderByLinks.size() && leaf.OrderByLinks[i] >= 0;
        // LinkForListName gives a negative number for an unknown name; a positional column is sent
        // the same way, to be found through the leaf's link.
        std::int32_t n = positional ? -1 : LinkForListName(name);
        if (n < 0) {
            const std::int32_t childLink = leaf.OrderByLink(i);
            // Neither side knows the column, so the name is kept as written, with -1 for no link.
            if (childLink < 0) {
                names.push_back(name);
                links.push_back(-1);
                continue;
            }
            // A leaf column that is already linked here is reused, whatever name it carries,
            // before a new link is added.
            for (std::int32_t k = 0; k < LinkCount() && n < 0; ++k) {
                const TQUVFieldLink& link = Links[static_cast<std::size_t>(k)];
                if (link.SourceOperator == &leaf && link.SourceFieldNo == childLink) n = k;
            }
            if (n < 0) {
                // A column the result does not select: sorted by, not shown.
                TQUVFieldLink link = LinkToChild(leaf, childLink);
                // The added column must not clash with a selected one, so the name is counted up
                // until no field here answers to it.
                link.Name = QUVMakeCountedName(link.Name + "_", [this](const std::string& candidate) {
                    std::int32_t index = 0;
                    return FindFieldByName(candidate, index);
                });
                // Taken before the push, the count is the new link's index: with five links it
                // becomes number 5.
                n = LinkCount();
                Links.push_back(std::move(link));
            }
        }
        Unhide(n);
        names.push_back(Links[static_cast<std::size_t>(n)].Name);
        links.push_back(positional ? n : -1);
    }
    OrderByFields = names;
    OrderByLinks = links;
    OrderByDirections = leaf.OrderByDirections;
    OrderByCases = leaf.OrderByCases;
    // Cleared last, because the loop and the copies above still read the leaf's lists. Left in
    // place, the order would be asked for at both levels.
    leaf.ClearOrderBy();
}

void TQUVAOTableExpr::SetRowLimits(std::int64_t firstRow, std::int64_t rowCount) {
    // The base call comes first: the test below reads RowCount, and passing the limits down may
    // then set FirstRow back to 1.
    TQUVAO::SetRowLimits(firstRow, rowCount);
    if (RowCount >= 0) PassRowLimitsToChild(firstRow, rowCount);
}

void TQUVAOSQLTopRowCount::SetRowLimits(std::int64_t firstRow, std::int64_t rowCount) {
    TQUVAO::SetRowLimits(firstRow, rowCount);
    // Unlike the table expression above, this passes the limits down even when the row count is
    // negative.
    PassRowLimitsToChild(firstRow, rowCount);
}

