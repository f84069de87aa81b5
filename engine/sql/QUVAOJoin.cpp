// Joins: building the links and key pairs, ordering the inputs by their
// keys, and the merge walks of every kind.
#include <algorithm>
#include <limits>
#include <utility>

#include "DBText.h"
#include "LittleEndian.h"
#include "QUVAssert.h"
#include "QUVDefinitions.h"
#include "QUVExcept.h"
#include "QUVLocalEngine.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"
#include "QUVTypesRoutines.h"
#include "RtlExcept.h"

namespace {

// Inner rows a merge join's first driving row walks past before it searches
// the inner table's index for its key: when the first row is not below the
// key the search would gain nothing.
constexpr std::int32_t RowsBeforeSeek = 1;

// Looks each column of the list up among the join's links: exactly one
// must answer.
void FindKeyLinks(TQUVAO& join, const TQUVFields& fields, const TQUVSQLError& error, std::vector<std::int32_t>& keys) {
    for (std::int32_t i = 0; i < fields.Count(); ++i) {
        const TQUVSelectListItem& item = fields.Item(i);
        std::vector<std::int32_t> found;
        const std::int32_t count = join.FindFieldsPreferExact(item.FieldName, item.TableName, true, &found, false, false);
        if (count != 1) QUVRaiseSQLError(error, {item.TableName, item.FieldName, i, count});
        keys.push_back(found.front());
    }
}

// Link n of the child when it is an integer column of a table the child
// reads directly: the value its variant would hold, read from the table's
// current record. False for any other column, which a variant compares.
bool ReadIntegerKey(TQUVAO& child, std::int32_t n, bool& isNull, std::int64_t& value) {
    if (n < 0 || n >= child.LinkCount()) return false;
    const TQUVFieldLink& link = child.Links[static_cast<std::size_t>(n)];
    if (link.IsExpression || link.SourceOperator || !link.SourceDataSet) return false;
    TQUVAOTableCursor& table = *link.SourceDataSet;
    const TQUVLocalCursor& cursor = table.Cursor();
    const std::int32_t fieldNo = link.SourceFieldNo;
    if (fieldNo < 0 || fieldNo >= cursor.FieldDefs.GetCount()) return false;
    const TQUVFieldDef& field = cursor.FieldDefs.GetItem(fieldNo);
    const std::uint8_t* at = cursor.CurrentRecord + field.MemoryOffset;
    if (!QUVLoadIntegerValue(at, field.BaseType, value)) return false;
    isNull = table.IsEmpty() || QUVGetNullBit(fieldNo, cursor.CurrentRecord);
    return true;
}

std::uint8_t CompareIntegerKeys(bool leftNull, std::int64_t left, bool rightNull, std::int64_t right) {
    if (leftNull || rightNull)
        return leftNull && rightNull ? QUVCompareBothNull : leftNull ? QUVCompareFirstNull : QUVCompareSecondNull;
    return left < right ? QUVCompareLess : right < left ? QUVCompareGreater : QUVCompareEqual;
}

} // namespace

TQUVAOJoin::TQUVAOJoin(std::unique_ptr<TQUVAO> left, std::unique_ptr<TQUVAO> right, std::uint8_t joinKind,
                       bool natural, const TQUVFields* leftFields, const TQUVFields* rightFields,
                       std::unique_ptr<TQUVSQLExpression> joinCondition, const std::vector<std::int32_t>& linkOrder)
    : TQUVAO(std::move(left), std::move(right)), JoinKind(joinKind), JoinCondition(std::move(joinCondition)) {
    Materialised = false;
    const std::int32_t leftCount = leftFields ? leftFields->Count() : 0;
    const std::int32_t rightCount = rightFields ? rightFields->Count() : 0;
    if (JoinKind != QUVJoinCross && !natural && leftCount != rightCount)
        QUVRaiseSQLError(QUVErrJoinListLength, {leftCount, rightCount});
    for (std::int32_t i = 0; i < Left->LinkCount(); ++i) Links.push_back(LinkToChild(*Left, i));
    for (std::int32_t i = 0; i < Right->LinkCount(); ++i) Links.push_back(LinkToChild(*Right, i));
    if (!linkOrder.empty()) {
        QUV_ASSERT(linkOrder.size() == Links.size() && !natural, "a link order is a permutation of a plain join's links");
        std::vector<TQUVFieldLink> ordered;
        for (const std::int32_t n : linkOrder) ordered.push_back(std::move(Links.at(static_cast<std::size_t>(n))));
        Links = std::move(ordered);
        linksReordered_ = true;
    }
    const auto leftLinks = Left->LinkCount();
    if (natural && JoinKind != QUVJoinCross) {
        // Every right column with the name of a left column joins them.
        for (std::int32_t r = leftLinks; r < LinkCount(); ++r)
            for (std::int32_t l = 0; l < leftLinks; ++l) {
                if (!db::SameText(Links[static_cast<std::size_t>(l)].Name, Links[static_cast<std::size_t>(r)].Name))
                    continue;
                Unhide(l);
                Unhide(r);
                LeftKeyFieldNos.push_back(l);
                RightKeyFieldNos.push_back(r);
            }
    } else if (JoinKind != QUVJoinCross) {
        if (leftFields) FindKeyLinks(*this, *leftFields, QUVErrJoinLeftField, LeftKeyFieldNos);
        if (rightFields) FindKeyLinks(*this, *rightFields, QUVErrJoinRightField, RightKeyFieldNos);
        if (LeftKeyFieldNos.size() != RightKeyFieldNos.size())
            QUVRaiseSQLError(QUVErrJoinKeyCount, {static_cast<std::int32_t>(LeftKeyFieldNos.size()),
                                                  static_cast<std::int32_t>(RightKeyFieldNos.size())});
        // The keys are read from the inputs, which keep them: the join's own
        // rows carry them only when asked for above.
        for (TQUVFieldLink& link : Links) link.Used = false;
    }
    WritesUsedLinks = true;
    for (std::size_t i = 0; i < LeftKeyFieldNos.size(); ++i) {
        std::int32_t& l = LeftKeyFieldNos[i];
        std::int32_t& r = RightKeyFieldNos[i];
        const TQUVFieldLink& first = Links[static_cast<std::size_t>(l)];
        const TQUVFieldLink& second = Links[static_cast<std::size_t>(r)];
        if (first.SourceOperator == second.SourceOperator)
            QUVRaiseSQLError(QUVErrJoinSameTable, {first.Name, second.Name, l, r});
        if (first.SourceOperator == Right.get()) std::swap(l, r);
        leftChildKeys_.push_back(Links[static_cast<std::size_t>(l)].SourceFieldNo);
        rightChildKeys_.push_back(Links[static_cast<std::size_t>(r)].SourceFieldNo);
    }
    HasKeys = !LeftKeyFieldNos.empty();
    // An inner join with nothing to match on pairs every row.
    if (JoinKind == QUVJoinInner && !HasKeys && !JoinCondition) JoinKind = QUVJoinCross;
    IsCross = JoinKind == QUVJoinCross;
    IsInner = JoinKind == QUVJoinInner;
    IsOuter = JoinKind == QUVJoinLeft || JoinKind == QUVJoinRight || JoinKind == QUVJoinFull;
    NameResultFields();
}

TQUVAOJoin::~TQUVAOJoin() = default;

std::int32_t TQUVAOJoin::FindFields(const std::string& fieldName, const std::string& tableName, bool unhide,
                                   std::vector<std::int32_t>* result, bool keepHidden, bool skipHidden,
                                   TQUVQualifierMatch match) {
    const std::size_t before = result ? result->size() : 0;
    const std::int32_t count = TQUVAO::FindFields(fieldName, tableName, unhide, result, keepHidden, skipHidden, match);
    if (linksReordered_ && result) std::sort(result->begin() + static_cast<std::ptrdiff_t>(before), result->end());
    return count;
}

void TQUVAOJoin::Open(bool materialiseProjected, TQUVAO* outerOperator, TQUVCursor* outerCursor) {
    if (!Materialised && JoinCondition) JoinCondition->BindToAO(this, outerOperator, outerCursor);
    TQUVAO::Open(materialiseProjected, outerOperator, outerCursor);
}

std::int64_t TQUVAOJoin::InternalRecordCount() {
    if (Materialised) return ResultTable->RecordCount();
    if (!IsCross) return 0;
    const std::int64_t product = Left->RecordCount() * Right->RecordCount();
    if (product > std::numeric_limits<std::int32_t>::max()) throw rtl::EIntOverflow();
    return product;
}

// ---- inputs ----------------------------------------------------------------------------

void TQUVAOJoin::PrepareInputs() {
    if (HasKeys) {
        // Both inputs in key order: ascending, case-sensitive, Nulls first.
        for (const bool leftSide : {true, false}) {
            TQUVAO& child = leftSide ? *Left : *Right;
            if (InKeyOrderAlready(child)) continue;
            const std::vector<std::int32_t>& keys = leftSide ? leftChildKeys_ : rightChildKeys_;
            if (SortedInPlace(child, keys)) continue;
            sortNames_.clear();
            for (const std::int32_t key : keys) sortNames_.push_back(child.TableFieldName(key));
            sortAscending_.resize(sortNames_.size(), QUVSortAscending);
            sortCaseSensitive_.resize(sortNames_.size(), QUVSortCaseSensitive);
            child.ResultTable->SetSortOrder(sortNames_, sortAscending_, sortCaseSensitive_);
        }
    }
    driving_ = Left.get();
    inner_ = Right.get();
    if (JoinKind == QUVJoinRight || (IsInner && Right->RecordCount() < Left->RecordCount()))
        std::swap(driving_, inner_);
}

bool TQUVAOJoin::InKeyOrderAlready(TQUVAO& child) {
    // The statement's own result of no row or one, read in physical order,
    // is in key order as it stands: no index is made for it, nor kept up
    // while a kept tree empties and fills it for every run. Once an index
    // orders it, the order is asked for as before.
    if (child.IsTableLeaf || !child.ResultTable) return false;
    TQUVAOTableCursor& table = *child.ResultTable;
    return table.Active() && table.IsTemporaryResult() && !table.HasSelectedIndex() && table.RecordCount() <= 1;
}

bool TQUVAOJoin::SortedInPlace(TQUVAO& child, const std::vector<std::int32_t>& keys) {
    // The statement's own result, which nothing else reads, ordered by one
    // integer column: its rows are reordered where they lie, in the order an
    // index over the column would give, instead of an index being built and
    // read. Every run orders it afresh, as long as no index was selected.
    if (child.IsTableLeaf || !child.ResultTable || keys.size() != 1) return false;
    TQUVAOTableCursor& table = *child.ResultTable;
    if (!table.Active() || !table.IsTemporaryResult() || table.HasSelectedIndex()) return false;
    const std::int32_t n = keys.front();
    if (n < 0 || n >= child.LinkCount()) return false;
    const TQUVFieldLink& link = child.Links[static_cast<std::size_t>(n)];
    if (link.IsExpression || link.SourceOperator || link.SourceDataSet != &table) return false;
    return table.SortRowsByInteger(link.SourceFieldNo);
}

bool TQUVAOJoin::InnerSeekable() const {
    if (!HasKeys || !inner_->Materialised || !driving_->Materialised || !inner_->ResultTable ||
        !driving_->ResultTable || !inner_->ResultTable->Active() || !driving_->ResultTable->Active())
        return false;
    TQUVAOTableCursor& innerTable = *inner_->ResultTable;
    const TQUVLocalCursor& cursor = innerTable.Local();
    if (cursor.IsFiltered() || !cursor.HasActiveIndex()) return false;
    const auto* index = dynamic_cast<const TQUVIndexDef*>(cursor.IndexDefs.GetByObjectId(cursor.IndexId));
    if (!index || index->GetColumnCount() < static_cast<std::int32_t>(leftChildKeys_.size())) return false;
    const bool innerLeft = inner_ == Left.get();
    const std::vector<std::int32_t>& innerKeys = innerLeft ? leftChildKeys_ : rightChildKeys_;
    const std::vector<std::int32_t>& drivingKeys = innerLeft ? rightChildKeys_ : leftChildKeys_;
    for (std::size_t i = 0; i < innerKeys.size(); ++i) {
        const TQUVFieldLink& innerLink = inner_->Links[static_cast<std::size_t>(innerKeys[i])];
        const TQUVFieldLink& drivingLink = driving_->Links[static_cast<std::size_t>(drivingKeys[i])];
        if (innerLink.SourceDataSet != &innerTable || drivingLink.SourceDataSet != driving_->ResultTable.get())
            return false;
        const TQUVFieldDef& innerField = innerTable.Field(innerLink.SourceFieldNo);
        const TQUVFieldDef& drivingField = driving_->ResultTable->Field(drivingLink.SourceFieldNo);
        // The driving value goes into the search key unconverted, so the
        // search cannot land past a row the walk would match.
        if (innerField.IsBlob() || innerField.AdvancedType != drivingField.AdvancedType ||
            innerField.MemoryDataSize != drivingField.MemoryDataSize)
            return false;
        const TQUVIndexColumn& column = index->GetColumn(static_cast<std::int32_t>(i));
        if (column.Descending || column.CaseInsensitive || !db::SameText(column.FieldName, innerField.Name))
            return false;
    }
    return true;
}

bool TQUVAOJoin::SeekInner() {
    const bool innerLeft = inner_ == Left.get();
    const std::vector<std::int32_t>& innerKeys = innerLeft ? leftChildKeys_ : rightChildKeys_;
    const std::vector<std::int32_t>& drivingKeys = innerLeft ? rightChildKeys_ : leftChildKeys_;
    if (innerTableKeys_.size() != innerKeys.size()) {
        innerTableKeys_.clear();
        for (const std::int32_t key : innerKeys)
            innerTableKeys_.push_back(inner_->Links[static_cast<std::size_t>(key)].SourceFieldNo);
        // Each search sets the whole value: the values stay from pass to pass.
        while (seekValues_.size() < innerKeys.size()) seekValues_.push_back(std::make_unique<TQUVVariant>());
        seekValues_.resize(innerKeys.size());
    }
    for (std::size_t i = 0; i < drivingKeys.size(); ++i) {
        driving_->GetFieldValue(*seekValues_[i], drivingKeys[i], true);
        // A Null driving key sorts first and matches nothing: the walk
        // from the start handles it as before.
        if (seekValues_[i]->IsNull()) return false;
    }
    inner_->ResultTable->SeekAtLeast(innerTableKeys_, seekValues_);
    return true;
}

void TQUVAOJoin::ReleaseInputs() {
    groupStart_.Reset();
    groupRows_ = -1;
    replay_ = innerOnGroupEnd_ = innerPastGroup_ = false;
    driving_ = inner_ = nullptr;
}

// ---- comparing keys ------------------------------------------------------------------------

std::int32_t TQUVAOJoin::KeyOrder(bool& matchable) {
    matchable = true;
    KeyCompare = QUVCompareEqual;
    for (std::size_t i = 0; i < leftChildKeys_.size(); ++i) {
        // Integer columns of the tables themselves compare without variants.
        bool leftNull = false;
        bool rightNull = false;
        std::int64_t left = 0;
        std::int64_t right = 0;
        if (ReadIntegerKey(*Left, leftChildKeys_[i], leftNull, left) &&
            ReadIntegerKey(*Right, rightChildKeys_[i], rightNull, right)) {
            KeyCompare = CompareIntegerKeys(leftNull, left, rightNull, right);
        } else {
            Left->GetFieldValue(leftKey_, leftChildKeys_[i], true);
            Right->GetFieldValue(rightKey_, rightChildKeys_[i], true);
            try {
                KeyCompare = leftKey_.Compare(rightKey_, true, false, false);
            } catch (const EQUVException& e) {
                QUVRaiseSQLError(QUVErrJoinKeyCompare, {Links[static_cast<std::size_t>(LeftKeyFieldNos[i])].Name,
                                                        Links[static_cast<std::size_t>(RightKeyFieldNos[i])].Name,
                                                        e.Message});
            }
        }
        switch (KeyCompare) {
        case QUVCompareEqual: break;
        case QUVCompareBothNull: matchable = false; break;  // equal in order, never a match
        case QUVCompareLess:
        case QUVCompareFirstNull: return -1;
        default: return 1;
        }
    }
    return 0;
}

std::int32_t TQUVAOJoin::DrivingOrder(bool& matchable) {
    const std::int32_t order = KeyOrder(matchable);
    return driving_ == Left.get() ? order : -order;
}

bool TQUVAOJoin::JoinConditionHolds() {
    if (!JoinCondition) return true;
    const bool leftNull = std::exchange(LeftIsNull, false);
    const bool rightNull = std::exchange(RightIsNull, false);
    bool holds = false;
    try {
        holds = JoinCondition->GetBooleanValue();
    } catch (...) {
        LeftIsNull = leftNull;
        RightIsNull = rightNull;
        throw;
    }
    LeftIsNull = leftNull;
    RightIsNull = rightNull;
    return holds;
}

// ---- rows ------------------------------------------------------------------------------------

void TQUVAOJoin::InternalFirst() {
    LeftIsNull = RightIsNull = false;
    Ended = false;
    secondPass_ = false;
    if (!IsCross) {
        // The pass puts both inputs on their first rows.
        StartPass(driving_, inner_, true);
        return;
    }
    Left->First();
    Right->First();
    Ended = Left->Eof() || Right->Eof();
}

void TQUVAOJoin::InternalNext() {
    if (Ended) return;
    if (IsCross)
        CrossNext();
    else
        Advance();
}

void TQUVAOJoin::CrossNext() {
    Right->Next();
    if (!Right->Eof()) return;
    Left->Next();
    if (Left->Eof()) {
        Ended = true;
        return;
    }
    Right->First();
}

void TQUVAOJoin::StartPass(TQUVAO* driving, TQUVAO* inner, bool pairs) {
    driving_ = driving;
    inner_ = inner;
    seekInner_ = InnerSeekable();
    innerTableKeys_.clear();
    producePairs_ = pairs;
    groupStart_.Reset();
    groupRows_ = -1;
    replay_ = innerOnGroupEnd_ = innerPastGroup_ = false;
    innerExhausted_ = false;
    step_ = TStep::StartScan;
    driving_->First();
    inner_->First();
    innerOnFirst_ = true;
    if (driving_->Eof() || (IsInner && inner_->Eof())) {
        EndPass();
        return;
    }
    Advance();
}

void TQUVAOJoin::StartReplay(bool matchable) {
    replay_ = true;
    replayMatchable_ = matchable;
    replayLeft_ = groupRows_;
}

void TQUVAOJoin::EndPass() {
    // FULL: the right rows that matched no left row follow the LEFT join's rows.
    if (JoinKind == QUVJoinFull && !secondPass_) {
        secondPass_ = true;
        StartPass(Right.get(), Left.get(), false);
        return;
    }
    Ended = true;
}

void TQUVAOJoin::Advance() {
    LeftIsNull = RightIsNull = false;
    for (;;) {
        switch (step_) {
        case TStep::StartScan: {
            MatchCount = 0;
            step_ = TStep::Scan;
            fresh_ = true;
            replay_ = false;
            // The pass's first driving row finds the inner input where the
            // pass put it: on its first row.
            const bool onFirst = std::exchange(innerOnFirst_, false);
            if (!HasKeys) {
                if (!onFirst) inner_->First();
                break;
            }
            // Inner rows below the driving key are passed once: driving keys
            // only grow, so the next driving row starts at the same place.
            if (innerExhausted_) {
                step_ = TStep::AfterScan;
                break;
            }
            bool matchable = true;
            std::int32_t order = 0;
            // The first driving row walks from the inner table's start; once
            // it has passed a lower row it finds its place by the index where
            // it can. The rows after it walk on from the last group; back at
            // the group's start with no row passed, the bookmark stands.
            bool mayJump = false;
            bool moved = !groupStart_.IsSet();
            bool placed = false;
            if (std::exchange(innerOnGroupEnd_, false)) {
                // On the last row of the counted group: the same key visits
                // the group again, a higher one walks on from here.
                order = DrivingOrder(matchable);
                if (order == 0) {
                    if (groupRows_ > 1) inner_->ResultTable->GotoBookmark(groupStart_);
                    StartReplay(matchable);
                    break;
                }
                if (order > 0) {
                    inner_->Next();
                    moved = placed = true;
                }
            } else if (std::exchange(innerPastGroup_, false)) {
                // Not below the row the last walk stopped on: on from there.
                // Below it the key may be the group's: back to the bookmark.
                order = DrivingOrder(matchable);
                if (order >= 0) moved = placed = true;
            }
            if (!placed && moved) {
                if (!onFirst) inner_->First();
                mayJump = seekInner_;
            } else if (!placed) {
                inner_->ResultTable->GotoBookmark(groupStart_);
            }
            std::int32_t passed = 0;
            while (!inner_->Eof() && (order = DrivingOrder(matchable)) > 0) {
                moved = true;
                if (mayJump && ++passed == RowsBeforeSeek) {
                    mayJump = false;
                    if (SeekInner()) continue;
                }
                inner_->Next();
            }
            if (inner_->Eof()) {
                innerExhausted_ = true;
                step_ = TStep::AfterScan;
                break;
            }
            if (moved) {
                inner_->ResultTable->SetBookmark(groupStart_);
                groupRows_ = -1;
            } else if (order == 0 && groupRows_ > 0) {
                StartReplay(matchable);  // at the start of the group counted before
            }
            break;
        }
        case TStep::Scan: {
            if (replay_) {
                if (!fresh_) {
                    if (replayLeft_ == 0) {
                        innerOnGroupEnd_ = true;
                        step_ = TStep::AfterScan;
                        break;
                    }
                    inner_->Next();
                }
                fresh_ = false;
                if (inner_->Eof()) {
                    // The counted rows are no longer there: count afresh.
                    groupRows_ = -1;
                    step_ = TStep::AfterScan;
                    break;
                }
                --replayLeft_;
            } else {
                if (fresh_) {
                    groupRows_ = -1;
                    scanRows_ = 0;
                } else {
                    inner_->Next();
                }
                fresh_ = false;
                if (inner_->Eof()) {
                    groupRows_ = scanRows_;
                    step_ = TStep::AfterScan;
                    break;
                }
                if (HasKeys) {
                    bool matchable = true;
                    if (DrivingOrder(matchable) < 0) {
                        groupRows_ = scanRows_;
                        innerPastGroup_ = true;
                        step_ = TStep::AfterScan;
                        break;
                    }
                    ++scanRows_;
                    if (!matchable) break;
                }
            }
            if (replay_ && !replayMatchable_) break;
            if (!JoinConditionHolds()) break;
            ++MatchCount;
            if (producePairs_) return;
            step_ = TStep::AfterScan;  // FULL's second pass: one match is enough
            break;
        }
        case TStep::AfterScan:
            step_ = TStep::NextDriving;
            if (MatchCount == 0 && IsOuter) {
                // The driving row alone, the other side Null.
                (inner_ == Left.get() ? LeftIsNull : RightIsNull) = true;
                return;
            }
            break;
        case TStep::NextDriving:
            driving_->Next();
            if (driving_->Eof()) {
                EndPass();
                return;
            }
            step_ = TStep::StartScan;
            break;
        }
    }
}
