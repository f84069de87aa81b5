// Turning a SELECT block into its operator tree: the FROM items and their
// joins, conditions handed down from WHERE, grouping, the select list,
// HAVING, ORDER BY, TOP and, for a read-only result over one table, the
// materialising operator on top.
#include <algorithm>

#include "DBText.h"
#include "QUVDatabase.h"
#include "QUVQuery.h"
#include "QUVSQLProcessor.h"

namespace {

// How a USING column names its side: by alias, else by table name.
const std::string& Qualifier(const TQUVTableReference& reference) {
    return reference.Alias.empty() ? reference.TableName : reference.Alias;
}

bool IsOuterJoin(std::uint8_t kind) { return kind == QUVJoinLeft || kind == QUVJoinRight || kind == QUVJoinFull; }

// The order in which the comma-separated FROM items join: as written,
// except that an item with no equality to the items joined before it gives
// way to the first later item that has one. The rows are the same; a cross
// join, materialised in full, is left only where no equality can follow.
std::vector<std::size_t> JoinOrder(std::size_t count, const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
    std::vector<bool> joined(count, false);
    std::vector<std::size_t> order(1, 0);
    joined[0] = true;
    std::vector<std::size_t> waiting;
    for (std::size_t k = 1; k < count; ++k) waiting.push_back(k);
    const auto joinsWhatStands = [&](std::size_t k) {
        return std::any_of(pairs.begin(), pairs.end(), [&](const std::pair<std::int32_t, std::int32_t>& pair) {
            const auto a = static_cast<std::size_t>(pair.first);
            const auto b = static_cast<std::size_t>(pair.second);
            return (a == k && joined[b]) || (b == k && joined[a]);
        });
    };
    while (!waiting.empty()) {
        auto next = std::find_if(waiting.begin(), waiting.end(), joinsWhatStands);
        if (next == waiting.end()) next = waiting.begin();
        order.push_back(*next);
        joined[*next] = true;
        waiting.erase(next);
    }
    return order;
}

// A plain column item that names no column of the statement's own tables
// but one of an enclosing statement: that column as an expression, else
// null (a name found nowhere keeps the error the plain item gives).
std::unique_ptr<TQUVSQLExpression> EnclosingColumn(const TQUVSelectListItem& item, TQUVAO& tree,
                                                   TQUVAO* outerOperator, TQUVCursor* outerContext) {
    if (item.IsExpression || item.AllFields || item.FieldName.empty() || item.FieldName == "*") return nullptr;
    if (!outerOperator && !outerContext && QUVCurrentOuterScopes().empty()) return nullptr;
    if (tree.FindFieldsPreferExact(item.FieldName, item.TableName, false, nullptr, true, false) > 0) return nullptr;
    auto expression =
        std::make_unique<TQUVSQLExpression>(std::make_unique<TQUVExprNodeField>(item.TableName, item.FieldName));
    TQUVBindTrial trial;
    const TQUVOuterScopesInstall install(QUVCurrentOuterScopes(), &trial);
    expression->BindToAO(&tree, outerOperator, outerContext);
    if (trial.Missed) return nullptr;
    return expression;
}

} // namespace

void TQUVSQLSelect::ReadLockedReferences(std::vector<const TQUVTableReference*>& references) const {
    // As BuildReference opens them: a join's operands too, a derived table's
    // own tables not.
    std::vector<const TQUVTableReference*> pending;
    for (auto it = FromList.rbegin(); it != FromList.rend(); ++it) pending.push_back(it->get());
    while (!pending.empty()) {
        const TQUVTableReference* reference = pending.back();
        pending.pop_back();
        if (reference->Kind == QUVReferenceJoin) {
            pending.push_back(reference->Right.get());
            pending.push_back(reference->Left.get());
        } else if (reference->Kind != QUVReferenceDerived) {
            references.push_back(reference);
        }
    }
}

bool TQUVSQLSelect::ConditionsPlaced() {
    return !DerivedConditionsUnplaced && (!WhereCondition || WhereCondition->IsEmpty()) &&
           (!HavingCondition || HavingCondition->IsEmpty());
}

std::unique_ptr<TQUVAO> TQUVSQLSelect::BuildReference(TQUVTableReference& reference, bool allowUnplacedConditions,
                                                      TQUVCursor* outerContext, TQUVAO* outerOperator) {
    switch (reference.Kind) {
    case QUVReferenceJoin: return BuildJoin(reference, allowUnplacedConditions, outerContext, outerOperator);
    case QUVReferenceDerived: {
        std::unique_ptr<TQUVAO> op =
            reference.Subquery->BuildAlgebra(BuildQuery, true, allowUnplacedConditions, outerContext, outerOperator);
        if (!op) return op;
        DerivedConditionsUnplaced = DerivedConditionsUnplaced || !reference.Subquery->ConditionsPlaced();
        // Outside it, the derived table's select list names its columns:
        // its own tables and their columns are out of sight.
        auto derived = std::make_unique<TQUVAOTableExpr>(std::move(op));
        derived->DerivedTable = true;
        derived->TableAlias = reference.Alias;
        return derived;
    }
    default: {
        std::unique_ptr<TQUVAOTableCursor> table;
        reference.Database.reset();
        OpenTargetTable(BuildQuery, reference.DatabaseName, reference.Database, table, reference.InMemory,
                        reference.Password, reference.TableName);
        TQUVDatabase* database =
            reference.Database ? reference.Database.get() : BuildQuery ? BuildQuery->Database() : nullptr;
        return std::make_unique<TQUVAOTable>(reference.TableName, reference.Alias, database, std::move(table),
                                             OpenLeavesReadLocked);
    }
    }
}

std::unique_ptr<TQUVAO> TQUVSQLSelect::BuildJoin(TQUVTableReference& reference, bool allowUnplacedConditions,
                                                 TQUVCursor* outerContext, TQUVAO* outerOperator) {
    std::unique_ptr<TQUVAO> left = BuildReference(*reference.Left, allowUnplacedConditions, outerContext, outerOperator);
    if (QUVBindMissed()) return nullptr;
    std::unique_ptr<TQUVAO> right =
        BuildReference(*reference.Right, allowUnplacedConditions, outerContext, outerOperator);
    if (QUVBindMissed()) return nullptr;
    const bool outer = IsOuterJoin(reference.JoinKind);
    TQUVFields leftFields;
    TQUVFields rightFields;
    if (!reference.Natural && reference.JoinKind != QUVJoinCross) {
        if (reference.UsingColumns) {
            for (const std::string& column : *reference.UsingColumns) {
                leftFields.Add(Qualifier(*reference.Left), column);
                rightFields.Add(Qualifier(*reference.Right), column);
            }
        } else if (reference.OnCondition) {
            reference.OnCondition->ExtractJoinFields(left.get(), right.get(), leftFields, rightFields);
        } else {
            for (TQUVTableReference* child : {reference.Left.get(), reference.Right.get()})
                if (child->OnCondition)
                    child->OnCondition->ExtractJoinFields(left.get(), right.get(), leftFields, rightFields);
        }
        if (reference.JoinKind == QUVJoinInner && WhereCondition)
            WhereCondition->ExtractJoinFields(left.get(), right.get(), leftFields, rightFields);
    }
    std::unique_ptr<TQUVSQLExpression> condition;
    if (outer && reference.OnCondition && !reference.OnCondition->IsEmpty())
        condition = std::move(reference.OnCondition);
    auto join = std::make_unique<TQUVAOJoin>(std::move(left), std::move(right), reference.JoinKind, reference.Natural,
                                             &leftFields, &rightFields, std::move(condition));
    if (!outer && reference.OnCondition) {
        reference.OnCondition->MoveConditionsToJoins(join.get(), outerOperator, false, true, outerContext);
        if (!reference.OnCondition->IsEmpty()) QUVRaiseSQLError(QUVErrOnUnplaced);
    }
    return join;
}

void TQUVSQLSelect::ReplaceAliasReferences(const std::vector<std::unique_ptr<TQUVAO>>& items) {
    if (SelectAll) return;
    // WHERE and HAVING may name a select-list alias where no column has that name.
    const TQUVColumnTest isColumn = [&items](const std::string& tableName, const std::string& fieldName) {
        return std::any_of(items.begin(), items.end(), [&](const std::unique_ptr<TQUVAO>& item) {
            return item->FindFields(fieldName, tableName, false, nullptr, true, false) > 0;
        });
    };
    if (WhereCondition) WhereCondition->ReplaceSelectListReferences(SelectList, isColumn);
    if (HavingCondition) HavingCondition->ReplaceSelectListReferences(SelectList, isColumn);
}

std::unique_ptr<TQUVAO> TQUVSQLSelect::BuildFromTree(bool allowUnplacedConditions, TQUVCursor* outerContext,
                                                     TQUVAO* outerOperator) {
    std::vector<std::unique_ptr<TQUVAO>> items;
    for (const std::unique_ptr<TQUVTableReference>& reference : FromList) {
        items.push_back(BuildReference(*reference, allowUnplacedConditions, outerContext, outerOperator));
        if (QUVBindMissed()) return nullptr;
    }
    // Until the tree stands, the items' links and those of each join once
    // made keep their names: lookups over several items go by the noted
    // names.
    const TQUVNameNotesScope notes;
    if (items.size() > 1)
        for (const std::unique_ptr<TQUVAO>& item : items)
            if (item) TQUVNameNotesScope::Seal(*item);
    ReplaceAliasReferences(items);
    std::vector<std::size_t> order(1, 0);
    // The equalities whose columns each lie in one known item are looked
    // up once here; at each join below only those tying the new item to
    // the tree are tried on the growing tree.
    TQUVSQLExpression::TJoinEqualities equalities;
    if (items.size() > 1) {
        std::vector<TQUVAO*> operators;
        for (const std::unique_ptr<TQUVAO>& item : items) operators.push_back(item.get());
        // A join level names a repeated column X_1, X_12: an unqualified
        // name is a column of the listed tables, never one so renamed.
        if (WhereCondition) {
            WhereCondition->QualifyRenamedLookingColumns(operators);
            equalities = WhereCondition->JoinEqualities(operators);
        }
        order = JoinOrder(items.size(), equalities.Joined);
    }
    const auto& settled = equalities.Settled;
    const auto& shared = equalities.Shared;
    std::vector<bool> inTree(items.size(), false);
    inTree[0] = true;
    // The item and column each link of the tree reads: the tree's links
    // stay in the written order of the items whatever order they join in.
    std::vector<std::pair<std::size_t, std::int32_t>> origin;
    for (std::int32_t n = 0; n < items.front()->LinkCount(); ++n) origin.emplace_back(0, n);
    std::unique_ptr<TQUVAO> tree = std::move(items.front());
    for (std::size_t i = 1; i < order.size(); ++i) {
        std::unique_ptr<TQUVAO> item = std::move(items[order[i]]);
        for (std::int32_t n = 0; n < item->LinkCount(); ++n) origin.emplace_back(order[i], n);
        std::vector<std::int32_t> linkOrder(origin.size());
        for (std::size_t k = 0; k < linkOrder.size(); ++k) linkOrder[k] = static_cast<std::int32_t>(k);
        std::stable_sort(linkOrder.begin(), linkOrder.end(), [&origin](std::int32_t a, std::int32_t b) {
            return origin[static_cast<std::size_t>(a)] < origin[static_cast<std::size_t>(b)];
        });
        if (std::is_sorted(linkOrder.begin(), linkOrder.end()))
            linkOrder.clear();
        else
            std::sort(origin.begin(), origin.end());
        // Comma-separated tables with an equality in WHERE become an equi-join.
        TQUVFields treeFields;
        TQUVFields itemFields;
        const auto joining = static_cast<std::int32_t>(order[i]);
        const auto mayJoin = [&](const TQUVExprNode& part) {
            const auto entryOf = [&part](const auto& list) {
                return std::find_if(list.begin(), list.end(),
                                    [&part](const auto& entry) { return entry.first == &part; });
            };
            // A name more than one listed table has waits until they are
            // all joined, where it is found ambiguous.
            const auto spread = entryOf(shared);
            if (spread != shared.end() &&
                std::any_of(spread->second.begin(), spread->second.end(), [&](std::int32_t k) {
                    return k != joining && !inTree[static_cast<std::size_t>(k)];
                }))
                return false;
            const auto known = entryOf(settled);
            if (known == settled.end()) return true;
            const auto [a, b] = known->second;
            return a != b && ((a == joining && inTree[static_cast<std::size_t>(b)]) ||
                              (b == joining && inTree[static_cast<std::size_t>(a)]));
        };
        const std::int32_t pairs =
            WhereCondition ? WhereCondition->ExtractJoinFields(tree.get(), item.get(), treeFields, itemFields, mayJoin)
                           : 0;
        inTree[order[i]] = true;
        tree = std::make_unique<TQUVAOJoin>(std::move(tree), std::move(item), pairs > 0 ? QUVJoinInner : QUVJoinCross,
                                            false, pairs > 0 ? &treeFields : nullptr,
                                            pairs > 0 ? &itemFields : nullptr, nullptr, linkOrder);
        TQUVNameNotesScope::Seal(*tree);
    }
    return tree;
}

std::unique_ptr<TQUVAO> TQUVSQLSelect::BuildAlgebra(TQUVQuery* query, bool live, bool allowUnplacedConditions,
                                                    TQUVCursor* outerContext, TQUVAO* outerOperator) {
    BuildQuery = query;
    DerivedConditionsUnplaced = false;
    // A trial build that missed a name stops with no tree.
    std::unique_ptr<TQUVAO> tree = BuildFromTree(allowUnplacedConditions, outerContext, outerOperator);
    if (QUVBindMissed()) return nullptr;

    // A column of an enclosing statement shown as a select item is computed
    // from the enclosing row, never read from this statement's records.
    for (TQUVSelectListItem& item : SelectList)
        if (std::unique_ptr<TQUVSQLExpression> enclosing = EnclosingColumn(item, *tree, outerOperator, outerContext)) {
            item.Expression = std::move(enclosing);
            item.IsExpression = true;
            item.TableName.clear();
            item.FieldName.clear();
        }

    // A block is grouped by GROUP BY, by an aggregate in its select list, or
    // by HAVING alone (then it is one group: a HAVING is never passed over).
    bool grouped = GroupByFields.Count() > 0;
    if (!grouped && !SelectAll)
        for (const TQUVSelectListItem& item : SelectList) grouped = grouped || (item.Expression && item.Expression->IsAggregated());
    if (!grouped && HavingCondition && !HavingCondition->IsEmpty()) grouped = true;

    // Computed columns get an operator of their own below the top.
    if (grouped || dynamic_cast<TQUVAOTable*>(tree.get())) {
        bool computed = false;
        for (const TQUVSelectListItem& item : SelectList)
            computed = computed || (item.IsExpression && item.Expression && !item.Expression->IsAggregated());
        if (computed && !grouped) {
            tree = std::make_unique<TQUVAOTableExpr>(std::move(tree));
        } else if (computed) {
            // Only to group by a computed column's alias: the grouping
            // column is then that computed value, even where a column of
            // the table has the alias's name.
            std::vector<std::pair<TQUVSelectListItem*, std::size_t>> groupedByAlias;
            for (TQUVSelectListItem& item : SelectList) {
                if (!item.IsExpression || item.DuplicateColumn || !item.Expression ||
                    item.Expression->IsAggregated() || item.Alias.empty())
                    continue;
                for (std::size_t k = 0; k < GroupByFields.Items.size(); ++k) {
                    const TQUVSelectListItem& column = GroupByFields.Items[k];
                    if (column.TableName.empty() && db::SameText(column.FieldName, item.Alias))
                        groupedByAlias.emplace_back(&item, k);
                }
            }
            if (!groupedByAlias.empty()) {
                // An item that computes what a grouping item computes is
                // grouped too: the groups are formed by its value as well,
                // which is the same within each of them.
                std::vector<std::size_t> sameAsGrouping;
                for (std::size_t x = 0; x < SelectList.size() && x < itemTexts_.size(); ++x) {
                    const TQUVSelectListItem& item = SelectList[x];
                    if (!item.IsExpression || item.DuplicateColumn || !item.Expression ||
                        item.Expression->IsAggregated() || itemTexts_[x].empty())
                        continue;
                    const bool grouping = std::any_of(groupedByAlias.begin(), groupedByAlias.end(),
                                                      [&](const auto& g) { return g.first == &item; });
                    const bool same = std::any_of(groupedByAlias.begin(), groupedByAlias.end(), [&](const auto& g) {
                        const auto k = static_cast<std::size_t>(g.first - SelectList.data());
                        return k < itemTexts_.size() && itemTexts_[x] == itemTexts_[k];
                    });
                    if (same && !grouping) sameAsGrouping.push_back(x);
                }
                tree = std::make_unique<TQUVAOTableExpr>(std::move(tree));
                tree->BindSelectList(SelectList, SelectHigh(), false, outerOperator, outerContext);
                if (QUVBindMissed()) return nullptr;
                // Bound, each item names the link that computes it.
                for (const auto& [item, k] : groupedByAlias) GroupByFields.Items[k].FieldName = item->FieldName;
                for (const std::size_t x : sameAsGrouping) GroupByFields.Add("", SelectList[x].FieldName);
            }
        }
    }

    if (WhereCondition) WhereCondition->MoveConditionsToJoins(tree.get(), outerOperator, false, true, outerContext);

    // Grouping one table's filtered rows: those rows are read through what
    // serves the filter and copied, and the copy is sorted by the grouping
    // columns, rather than every row of the table read in grouping order
    // past the filter. The groups come out in the same order.
    if (grouped && GroupByFields.Count() > 0 && tree->IsTableLeaf && tree->Condition && !tree->Condition->IsEmpty())
        tree = std::make_unique<TQUVAOTableExpr>(std::move(tree));

    TQUVAO* grouping = nullptr;
    if (grouped) {
        tree = std::make_unique<TQUVAOGroupBy>(std::move(tree), &GroupByFields, SelectList, SelectHigh());
        grouping = tree.get();
    }
    if (tree->SelectListBound) tree = std::make_unique<TQUVAOTableExpr>(std::move(tree));

    // A read-only result over one table is materialised on top, after the
    // leaf has taken its conditions and order.
    const bool materialiseLater = !live && tree->IsTableLeaf && TopRowCount < 0;
    tree->BindSelectList(SelectList, SelectHigh(), Distinct && !materialiseLater, outerOperator, outerContext);
    if (QUVBindMissed()) return nullptr;

    if (grouping && HavingCondition) {
        HavingCondition->MoveConditionsToJoins(tree.get(), outerOperator, true, false, outerContext);
        HavingCondition->MoveConditionsToJoins(grouping, outerOperator, true, true, outerContext);
        if (!allowUnplacedConditions && !HavingCondition->IsEmpty()) QUVRaiseSQLError(QUVErrHavingUnplaced);
    }

    ApplyOrderBy(*tree);

    // Conditions that could only be placed once the select list was bound
    // (references to computed columns).
    if (WhereCondition) {
        WhereCondition->MoveConditionsToJoins(tree.get(), outerOperator, false, true, outerContext);
        if (!allowUnplacedConditions && !WhereCondition->IsEmpty()) QUVRaiseSQLError(QUVErrWhereUnplaced);
    }

    if (TopRowCount >= 0) {
        tree = std::make_unique<TQUVAOSQLTopRowCount>(std::move(tree));
        tree->SetRowLimits(TopFirstRow, TopRowCount);
    }
    if (materialiseLater) {
        tree = std::make_unique<TQUVAOTableExpr>(std::move(tree));
        tree->BindSelectList(SelectList, SelectHigh(), Distinct, outerOperator, outerContext);
        if (QUVBindMissed()) return nullptr;
    }
    return tree;
}
