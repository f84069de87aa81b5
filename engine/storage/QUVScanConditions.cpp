/*
 * Keeps the list of conditions from which a table scan picks up to two: entries that carry a
 * filter expression and entries that carry a key on an index. AssignIndexes hands the list to its
 * expressions so that they can add index conditions, then lengthens the keys. Once two positions
 * are chosen, SetAsideUnchosen can shrink the list around them and PutBackUnchosen restores it.
 * DetachScanNodes and AttachScanNodes take positions in the list as it stands at the call.
 */
#include "QUVScanConditions.h"

#include <cstring>

#include "QUVEngineServices.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVStorageErrors.h"

// A borrowed key (KeyNotOwned) is only forgotten, never released here.
void TQUVScanSearchCondition::ReleaseKey() {
    if (KeyBuffer && !KeyNotOwned) {
        void* p = KeyBuffer;
        QUVMemoryManager.Release(p);
    }
    KeyBuffer = nullptr;
}

void TQUVScanSearchCondition::Assign(const TQUVScanSearchCondition& source) {
    if (&source == this) return;
    Operator = source.Operator;
    ReleaseKey();
    // Cleared only after ReleaseKey, which reads the flag: the other way round, a borrowed buffer
    // would be released as if owned. The copy made below is owned.
    KeyNotOwned = false;
    if (source.KeyBuffer && source.KeySize > 0) {
        KeyBuffer = static_cast<std::uint8_t*>(QUVMemoryManager.AllocateZeroed(source.KeySize));
        std::memcpy(KeyBuffer, source.KeyBuffer, static_cast<std::size_t>(source.KeySize));
    }
    KeySize = source.KeySize;
    KeyFieldCount = source.KeyFieldCount;
    IndexID = source.IndexID;
    // The key bytes are duplicated, but the expression is shared by pointer with the source.
    Expression = source.Expression;
    FromFilter = source.FromFilter;
    PartialKey = source.PartialKey;
    Expressions = source.Expressions;
    Nodes = source.Nodes;
}

// Skips the check in Adopt, as the entry carries an expression. The returned reference outlives
// growth of the list, because Items holds pointers to the conditions.
TQUVScanSearchCondition& TQUVScanSearchConditionArray::AddNode(TQUVExpression* expression) {
    auto condition = std::make_unique<TQUVScanSearchCondition>(false);
    condition->Expression = expression;
    Items.push_back(std::move(condition));
    return *Items.back();
}

TQUVScanSearchCondition& TQUVScanSearchConditionArray::Add(const TQUVScanSearchCondition& condition) {
    auto copy = std::make_unique<TQUVScanSearchCondition>(false);
    copy->Assign(condition);
    return Adopt(std::move(copy));
}

TQUVScanSearchCondition& TQUVScanSearchConditionArray::Adopt(std::unique_ptr<TQUVScanSearchCondition> condition) {
    // An entry needs an expression or an index; with neither there is nothing to scan by.
    if (!condition->Expression && condition->IndexID == -1)
        throw EQUVException(QUVErrScanSearchConditionArrayAddInvalidScan, "Invalid scan condition - indexID = %d, count = %d", {condition->IndexID, Count()});
    Items.push_back(std::move(condition));
    return *Items.back();
}

// Later conditions move down by one, so positions held by a caller beyond `i` no longer fit.
void TQUVScanSearchConditionArray::Delete(std::int32_t i) {
    if (i < 0 || i >= Count())
        throw EQUVException(QUVErrScanSearchConditionArrayDeleteInvalidItem, "Invalid item number - ItemNo = %d, ItemCount = %d", {i, Count()});
    if (!Items[static_cast<std::size_t>(i)]) throw EQUVException(QUVErrTableScanNoPathBackwardRecord, QUVNilPointerMessage);
    Items.erase(Items.begin() + i);
}

void TQUVScanSearchConditionArray::AssignIndexes(const TQUVIndexDefs& indexDefs, std::int32_t sessionId) {
    // Fixed before the loop because the expressions receive this list itself: conditions they
    // append are not asked in turn, while the second loop does cover them.
    const std::int32_t atStart = Count();
    for (std::int32_t i = 0; i < atStart; ++i) {
        TQUVExpression* expression = (*this)[i].Expression;
        if (expression) expression->CollectScanConditions(indexDefs, *this, sessionId);
    }
    // The filters' expressions, gathered when a condition on an index of
    // several columns may be lengthened (a point search needs none).
    std::vector<TQUVExpression*> expressions;
    bool gathered = false;
    for (std::int32_t i = 0; i < Count(); ++i) {
        TQUVScanSearchCondition& condition = (*this)[i];
        if (condition.Expression) continue;
        const auto* indexDef = dynamic_cast<const TQUVIndexDef*>(indexDefs.GetByObjectId(condition.IndexID));
        if (!indexDef || indexDef->GetColumnCount() < 2) continue;
        if (!gathered) {
            gathered = true;
            for (const auto& item : Items)
                if (item->Expression) expressions.push_back(item->Expression);
        }
        if (expressions.empty()) return;
        // Every extension keys one more field, so the index's columns bound the passes.
        bool extended = true;
        while (extended && condition.KeyFieldCount < indexDef->GetColumnCount()) {
            extended = false;
            for (TQUVExpression* expression : expressions)
                if (expression->ExtendScanCondition(condition, *indexDef)) {
                    // Start again from the first expression: one that had nothing to add to the
                    // shorter key gets another turn with the longer one.
                    extended = true;
                    break;
                }
        }
    }
}

// Moves out the filter conditions that were not chosen, except the last entry, and renumbers the
// chosen positions. With five filter conditions and 1 and 3 chosen, 0 and 2 go aside, 1, 3 and 4
// remain, and the chosen become 0 and 1. A position of -1 stays -1. Call PutBackUnchosen before
// the next call, since clearing `aside_` destroys what it still holds.
void TQUVScanSearchConditionArray::SetAsideUnchosen(std::int32_t& chosen1, std::int32_t& chosen2) {
    aside_.clear();
    const std::int32_t last = Count() - 1;
    std::int32_t kept = 0;
    std::int32_t newChosen1 = -1;
    std::int32_t newChosen2 = -1;
    for (std::int32_t i = 0; i <= last; ++i) {
        auto& item = Items[static_cast<std::size_t>(i)];
        const bool chosen = i == chosen1 || i == chosen2;
        if (!chosen && i < last && item->FromFilter) {
            aside_.emplace_back(i, std::move(item));
            continue;
        }
        if (i == chosen1) newChosen1 = kept;
        if (i == chosen2) newChosen2 = kept;
        if (kept != i) Items[static_cast<std::size_t>(kept)] = std::move(item);
        ++kept;
    }
    Items.resize(static_cast<std::size_t>(kept));
    chosen1 = newChosen1;
    chosen2 = newChosen2;
}

// Relies on the list having kept its length and order since SetAsideUnchosen, as `aside_` records
// old positions in ascending order. In the example there, 4, 3 and 1 are refilled from slots 2, 1
// and 0. Working downwards, no kept condition is overwritten before it has moved.
void TQUVScanSearchConditionArray::PutBackUnchosen() {
    if (aside_.empty()) return;
    std::size_t kept = Items.size();
    Items.resize(kept + aside_.size());
    // From the end down, each kept condition moves to its old place or stays.
    std::size_t a = aside_.size();
    for (std::size_t place = Items.size(); place-- > 0;) {
        if (a > 0 && static_cast<std::size_t>(aside_[a - 1].first) == place)
            Items[place] = std::move(aside_[--a].second);
        else if (--kept != place)
            Items[place] = std::move(Items[kept]);
    }
    aside_.clear();
}

void TQUVScanSearchConditionArray::DetachScanNodes(std::int32_t chosen1, std::int32_t chosen2) {
    for (std::int32_t i = 0; i < Count(); ++i) {
        TQUVExpression* expression = (*this)[i].Expression;
        if (expression) expression->DetachScanNodes(*this, chosen1, chosen2);
    }
}

// Goes by the nodes recorded in the chosen conditions, pairing Expressions[j] with Nodes[j] as far
// as both lists reach. A position outside the list, such as -1 for no choice, is passed over.
void TQUVScanSearchConditionArray::AttachScanNodes(std::int32_t chosen1, std::int32_t chosen2) {
    // A condition chosen twice has its nodes put back once.
    for (const std::int32_t chosen : {chosen1, chosen2 == chosen1 ? -1 : chosen2}) {
        if (chosen < 0 || chosen >= Count()) continue;
        const TQUVScanSearchCondition& condition = (*this)[chosen];
        for (std::size_t j = 0; j < condition.Expressions.size() && j < condition.Nodes.size(); ++j)
            condition.Expressions[j]->AttachScanNode(condition.Nodes[j]);
    }
}
