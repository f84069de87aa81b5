// Table scans: every restricted read of a table gathers its restrictions
// into search conditions, merges those on one index, chooses by estimated
// cost the condition (or range) that drives the scan, walks that index or
// the whole table and tests each candidate against the rest.
#include <algorithm>
#include <cstring>
#include <optional>

#include "QUVBTree.h"
#include "QUVDatabaseData.h"
#include "QUVEngineServices.h"
#include "QUVExcept.h"
#include "QUVGuards.h"
#include "QUVMemory.h"
#include "QUVPage.h"
#include "QUVScanConditions.h"
#include "QUVTableData.h"
#include "QUVStorageErrors.h"

namespace {

constexpr const char* kCannotFindPosition = "Cannot find record position in index %d, RecordID = %d %d";

bool IsIndexCondition(const TQUVScanSearchCondition& condition) { return condition.Expression == nullptr; }

// Whether merging would copy each condition as it is: no two index
// conditions on one index, each one as its copy would be (owning its key,
// if any, of a size) and valid for an array (Add refuses an index condition
// without an index).
bool NothingToMerge(const TQUVScanSearchConditionArray& conditions) {
    const auto& items = conditions.Items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TQUVScanSearchCondition* c = items[i].get();
        if (!c || c->KeyNotOwned || (c->KeyBuffer && c->KeySize <= 0)) return false;
        if (!IsIndexCondition(*c)) continue;
        if (c->IndexID == -1) return false;
        for (std::size_t j = i + 1; j < items.size(); ++j)
            if (items[j] && IsIndexCondition(*items[j]) && items[j]->IndexID == c->IndexID) return false;
    }
    return true;
}

// The entry a scan of the B-tree record index stands on.
const TQUVKeyPath& ScanPath(TQUVIndexScan& scan) { return *dynamic_cast<TQUVBTreeRecordIndex::TScan&>(scan).Path; }

// Bytes of one index entry: the key and the record reference.
double EntrySize(TQUVIndex& index, double pageDataSize) {
    // A B-tree with a KeyRef gives its entry size exactly. Any other index gets an average from
    // its fan-out: with 4000 data bytes a page and a fan-out of 200 an entry counts 20 bytes. The
    // max keeps a fan-out of 0 from dividing by zero.
    if (auto* tree = dynamic_cast<TQUVBTreeRecordIndex*>(&index); tree && tree->KeyRef)
        return tree->KeyRef->KeySize + QUVRecordRefSize;
    return pageDataSize / std::max(1, index.GetFanOut());
}

// Ends an index scan when it leaves scope.
class TScanGuard {
public:
    TScanGuard(TQUVIndex& index) : index_(index), scan_(index.BeginScan()) {}
    ~TScanGuard() { index_.EndScan(scan_); }
    TScanGuard(const TScanGuard&) = delete;
    TScanGuard& operator=(const TScanGuard&) = delete;
    TQUVIndexScan* get() const { return scan_.get(); }

private:
    TQUVIndex& index_;
    std::unique_ptr<TQUVIndexScan> scan_;
};

} // namespace

// Decides what becomes of two conditions p and q on one index. k is the sign of p's key against
// q's over the fields both have; pn and qn are their field counts. The case number is p's operator
// times ten plus q's, and the outcomes read as 1 equal, 2 less, 3 greater, 4 less or equal, 5
// greater or equal. No key is looked at here, so the caller must have compared exactly min(pn, qn)
// fields.
TQUVMergeOutcome QUVMergeOutcome(std::uint8_t pOperator, std::uint8_t qOperator, std::int32_t k, std::int32_t pn,
                                 std::int32_t qn) {
    using enum TQUVMergeOutcome;
    const std::int32_t min = std::min(pn, qn);
    const std::int32_t max = std::max(pn, qn);
    const auto E = Contradiction, P = KeepP, Q = TakeQ, S = Shorter, L = Longer, N = NoMerge;
    switch (pOperator * 10 + qOperator) {
    // An equality either survives a strict bound or contradicts it. There is no third outcome
    // because CanMergeConditions lets only an equality at least as long as the bound come here:
    // =(5,3) with <(5) ties on one field and is a contradiction.
    case 11: return k == 0 ? L : E;
    case 12: return k < 0 ? P : E;
    case 13: return k > 0 ? P : E;
    // On a tie the equality absorbs the bound if it is at least as long: =(5,3) with <=(5) stays
    // =(5,3). But =(5) with <=(5,3) must stay two conditions, since (5,4) meets the first and not
    // the second.
    case 14: return k < 0 ? P : k == 0 ? (pn == max ? P : N) : E;
    case 15: return k < 0 ? E : k > 0 ? P : (pn == max ? P : N);
    case 21: return k > 0 ? Q : E;
    // Of two strict bounds that tie, the shorter is the tighter: <(5) shuts out each record
    // starting with 5, while <(5,3) still lets (5,1) through. For the inclusive pairs 44 and 55 it
    // is the other way round and the longer key wins.
    case 22: return k < 0 ? P : k == 0 ? S : Q;
    case 23: return k > 0 ? N : E;
    case 24: return k <= 0 ? P : Q;
    // Opposite bounds that tie contradict when the strict one is no longer than the other: <(5)
    // with >=(5,3) leaves nothing, while <(5,3) with >=(5) still leaves (5,1).
    case 25: return k < 0 || (k == 0 && pn == min) ? E : N;
    case 31: return k < 0 ? Q : E;
    case 32: return k < 0 ? N : E;
    case 33: return k > 0 ? P : k == 0 ? S : Q;
    case 34: return k > 0 || (k == 0 && pn == min) ? E : N;
    case 35: return k >= 0 ? P : Q;
    case 41: return k < 0 ? E : k > 0 ? Q : (qn == max ? Q : N);
    case 42: return k < 0 ? P : k > 0 ? Q : N;
    case 43: return k < 0 || (k == 0 && qn == min) ? E : N;
    case 44: return k < 0 ? P : k == 0 ? L : Q;
    // Two inclusive bounds that meet on the same number of fields leave one key: <=(5) with >=(5)
    // becomes =(5). With different lengths, as in <=(5,3) with >=(5), a range remains.
    case 45: return k < 0 ? E : (k == 0 && min == max) ? LongerEqual : N;
    case 51: return k > 0 ? E : k < 0 ? Q : (qn == max ? Q : N);
    case 52: return k > 0 || (k == 0 && qn == min) ? E : N;
    case 53: return k <= 0 ? Q : P;
    case 54: return k > 0 ? E : (k == 0 && min == max) ? LongerEqual : N;
    case 55: return k > 0 ? P : k == 0 ? L : Q;
    default: return N;  // an operator 0 on either side
    }
}

// What one scan walks with.
struct TQUVTableData::TScanWalk {
    TQUVCursor& cursor;
    TQUVScanSearchConditionArray& conditions;
    // Positions in conditions of the start and the end of the walk; p is -1 for a scan of the
    // whole table, and q is -1 when one condition drives it.
    std::int32_t p;
    std::int32_t q;
    bool build;
    TQUVRecordBitmap* bitmap;
    bool forward;
    bool fromBoundary;
    std::int32_t sessionId;
    bool hasCallback;
    TQUVMemoryHolder record;  // the scratch record the filters read
    TQUVRecordId found;
    TQUVRecordId from;  // the record an index walk starts after (or before)
};

// Finds the record next to the cursor's position that meets the filters, ranges and key search, or
// fills the bitmap with the records that do. A bitmap already built answers by itself; otherwise
// the conditions are gathered, ChooseScanConditions picks what drives the walk and ExecuteScan
// runs it. foundId is written only when the result is true.
bool TQUVTableData::Scan(TQUVCursor& cursor, TQUVExpression* expression, bool build, TQUVRecordBitmap* bitmap,
                         TQUVRecordId* foundId, bool forward, bool fromBoundary,
                         const TQUVScanSearchCondition* keyCondition) {
    TQUVEngineLockGuard guard(*DatabaseData);
    if (CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).RecordCount == 0) return false;
    const std::int32_t sessionId = SessionIdOf(cursor);
    if (bitmap && (build || bitmap->IsOutdated() || bitmap->KeyIndexId != cursor.IndexId))
        ResetFilterBitmap(*bitmap, cursor.IndexId);
    if (bitmap && bitmap->Built) {
        TQUVRecordId found;
        if (!FindInBitmap(cursor, sessionId, fromBoundary, cursor.IndexId, *bitmap, found, cursor.RecordId, forward))
            return false;
        if (foundId) *foundId = found;
        return true;
    }

    // The cursor's own conditions are kept between the calls of one walk
    // through its set; a key search, a located expression or a sort order
    // (whose position key moves with the cursor) gathers them for the call.
    std::unique_ptr<TQUVScanSearchConditionArray> ownConditions;
    TQUVKeptScanConditions* kept = nullptr;
    if (!expression && !keyCondition && !cursor.HasSortFields())
        kept = KeptScanConditions(cursor, sessionId, fromBoundary);
    // A kept contradiction is an answer too: the set stays empty until a stamp or the session
    // changes or a walk starts from the boundary, so nothing is gathered again.
    if (kept && kept->Contradiction) return false;
    if (!kept) {
        bool contradiction = false;
        ownConditions = GatherScanConditions(cursor, sessionId, forward, expression, keyCondition, contradiction);
        if (contradiction) return false;
    }
    TQUVScanSearchConditionArray* const conditions = kept ? kept->Conditions.get() : ownConditions.get();
    bool ownInUse = false;
    // While the flag is set, a scan of the same cursor started from inside this one, say by its
    // filter callback, gets nullptr from KeptScanConditions and gathers its own; it neither frees
    // nor rearranges the array being walked.
    const TQUVRestoreOnExit inUse(kept ? kept->InUse : ownInUse, true);
    const bool hasCallback = static_cast<bool>(cursor.FilterCallback);
    std::int32_t p = -1;
    std::int32_t q = -1;
    ChooseScanConditions(sessionId, *conditions, cursor.IndexId, cursor.RecordId, forward, hasCallback, p, q);
    conditions->SetAsideUnchosen(p, q);
    const TQUVOnExit putBack([&] { conditions->PutBackUnchosen(); });
    conditions->DetachScanNodes(p, q);
    TScanWalk walk{cursor,      *conditions,        p,              q,              build,    bitmap, forward,
                   fromBoundary, sessionId,          hasCallback,    TQUVMemoryHolder(), TQUVRecordId(), cursor.RecordId};
    bool result = false;
    {
        // This guard runs before putBack, so the two steps are undone in reverse order: the nodes
        // return at p and q first, then the conditions set aside. Both also run when the scan
        // throws.
        const TQUVOnExit attach([&] { conditions->AttachScanNodes(p, q); });
        result = ExecuteScan(walk);
    }
    if (result && foundId) *foundId = walk.found;
    // Set whatever the result: an empty set makes a finished bitmap as well, and FullScan returns
    // false after setting all bits at once.
    if (bitmap && build) bitmap->Built = true;
    if (bitmap && fromBoundary && bitmap->Built && cursor.HasSortFields())
        CheckedIndexManager(QUVTableWithoutManagerCode)
            .GetIndex(cursor.IndexId)
            .BuildDistinctBitmap(sessionId, *bitmap, cursor.SortFieldCount);
    return result;
}

// Builds, assigns indexes and merges, in that order, since the merge groups conditions by IndexID.
// On a contradiction the array comes back unmerged and the caller must go by the flag.
std::unique_ptr<TQUVScanSearchConditionArray>
TQUVTableData::GatherScanConditions(TQUVCursor& cursor, std::int32_t sessionId, bool forward,
                                    TQUVExpression* expression, const TQUVScanSearchCondition* keyCondition,
                                    bool& contradiction) {
    auto conditions = std::make_unique<TQUVScanSearchConditionArray>();
    BuildScanConditions(cursor, *conditions, forward, expression, keyCondition);
    conditions->AssignIndexes(cursor.IndexDefs, sessionId);
    MergeScanConditions(conditions, contradiction);
    return conditions;
}

// Returns conditions owned by the cursor, or nullptr while a scan is using them. They are reused
// only for a step away from the boundary with the same session and the same three stamps: the
// cursor's settings, its index definitions and the table's. Anything else, a new walk from the
// boundary included, gathers afresh.
TQUVKeptScanConditions* TQUVTableData::KeptScanConditions(TQUVCursor& cursor, std::int32_t sessionId,
                                                          bool fromBoundary) {
    std::unique_ptr<TQUVKeptScanConditions>& kept = cursor.KeptScanConditions;
    // A scan started while another walks with them gathers its own.
    if (kept && kept->InUse) return nullptr;
    const std::uint64_t tableIndexes = CheckedIndexManager(QUVTableWithoutManagerCode).IndexDefs.Stamp();
    if (kept && !fromBoundary && kept->SettingsStamp == cursor.ScanSettingsStamp &&
        kept->CursorIndexesStamp == cursor.IndexDefs.Stamp() && kept->TableIndexesStamp == tableIndexes &&
        kept->SessionId == sessionId)
        return kept.get();
    // Dropped before gathering: if that throws, the cursor is left without kept conditions rather
    // than with outdated ones.
    kept.reset();
    auto fresh = std::make_unique<TQUVKeptScanConditions>();
    // Without a sort order nothing gathered depends on the direction.
    fresh->Conditions = GatherScanConditions(cursor, sessionId, true, nullptr, nullptr, fresh->Contradiction);
    fresh->SettingsStamp = cursor.ScanSettingsStamp;
    fresh->CursorIndexesStamp = cursor.IndexDefs.Stamp();
    fresh->TableIndexesStamp = tableIndexes;
    fresh->SessionId = sessionId;
    kept = std::move(fresh);
    return kept.get();
}

// Collects what restricts the scan into one array: a key search first, then up to three filter
// expressions, the range bounds and the continuation key of a sort order. The bounds and the
// continuation key apply to the cursor's active index. Nothing is combined here;
// MergeScanConditions does that.
void TQUVTableData::BuildScanConditions(TQUVCursor& cursor, TQUVScanSearchConditionArray& conditions, bool forward,
                                        TQUVExpression* expression, const TQUVScanSearchCondition* keyCondition) {
    if (keyCondition) {
        if (keyCondition->IndexID == -1)
            throw EQUVException(QUVErrTableDataBuildScanConditionsNoActive, "No active index is set for Key search. Set Table.IndexName to the index on "
                                       "search fields.");
        conditions.Add(*keyCondition);
    }
    for (TQUVExpression* filter : {expression, cursor.FilterExpression.get(), cursor.BoundFilterExpression})
        if (filter) conditions.AddNode(filter);
    auto addKey = [&](const std::uint8_t* key, std::int32_t keySize, std::int32_t keyFieldCount, std::uint8_t op) {
        TQUVScanSearchCondition condition(true);
        condition.Operator = op;
        condition.KeyBuffer = const_cast<std::uint8_t*>(key);
        condition.KeySize = keySize;
        condition.KeyFieldCount = keyFieldCount;
        condition.IndexID = cursor.IndexId;
        conditions.Add(condition);
    };
    if (cursor.RangeStartKey)
        addKey(cursor.RangeStartKey, cursor.KeyBufferSize, cursor.RangeStartKeyFieldCount,
               cursor.RangeStartExclusive ? QUVConditionGreater : QUVConditionGreaterOrEqual);
    if (cursor.RangeEndKey)
        addKey(cursor.RangeEndKey, cursor.KeyBufferSize, cursor.RangeEndKeyFieldCount,
               cursor.RangeEndExclusive ? QUVConditionLess : QUVConditionLessOrEqual);
    if (cursor.HasSortFields() && !cursor.Bof && !cursor.Eof) {
        // Continue after (or before) the current key: records that repeat the
        // current record's sort fields are passed over.
        TQUVMemoryHolder zeroKey;
        const std::uint8_t* key = cursor.PositionKey;
        if (!key) {
            zeroKey = TQUVMemoryHolder(cursor.AllocRecordBuffer());
            key = static_cast<const std::uint8_t*>(zeroKey.get());
        }
        addKey(key, cursor.RecordBufferSize, cursor.SortFieldCount, forward ? QUVConditionGreater : QUVConditionLess);
    }
}

// Replaces the array by one in which index conditions come first, grouped by index, followed by
// the expressions. ChooseScanConditions expects the two ends of a range to be neighbours and
// depends on this grouping. Unless there is a contradiction the old array is freed, so references
// into it end here.
void TQUVTableData::MergeScanConditions(std::unique_ptr<TQUVScanSearchConditionArray>& conditions,
                                        bool& contradiction) {
    contradiction = false;
    TQUVScanSearchConditionArray& input = *conditions;
    if (NothingToMerge(input)) {
        // No two conditions share an index: the order below, index
        // conditions first, is had by moving them over as they are.
        auto moved = std::make_unique<TQUVScanSearchConditionArray>();
        moved->Items.reserve(input.Items.size());
        for (auto& item : input.Items)
            if (IsIndexCondition(*item)) moved->Items.push_back(std::move(item));
        // The first pass left nulls where it moved items out; what is still set are the
        // expressions.
        for (auto& item : input.Items)
            if (item) moved->Items.push_back(std::move(item));
        conditions = std::move(moved);
        return;
    }
    std::vector<std::int32_t> indexIds;
    for (std::int32_t i = 0; i < input.Count(); ++i)
        if (IsIndexCondition(input[i]) &&
            std::find(indexIds.begin(), indexIds.end(), input[i].IndexID) == indexIds.end())
            indexIds.push_back(input[i].IndexID);
    auto merged = std::make_unique<TQUVScanSearchConditionArray>();
    for (const std::int32_t indexId : indexIds) {
        // A candidate is held against each kept condition of its index, not just the first that
        // fits. With >=(3) and <=(7) kept, =(5) takes the place of both, which leaves =(5) twice
        // until RemoveDuplicateConditions runs.
        for (std::int32_t i = 0; i < input.Count(); ++i) {
            const TQUVScanSearchCondition& candidate = input[i];
            if (!IsIndexCondition(candidate) || candidate.IndexID != indexId) continue;
            bool mergedIn = false;
            for (std::int32_t m = 0; m < merged->Count(); ++m) {
                TQUVScanSearchCondition& kept = (*merged)[m];
                if (kept.IndexID != indexId || !CanMergeConditions(kept, candidate)) continue;
                bool pairMerged = false;
                MergeConditionPair(kept, candidate, pairMerged, contradiction);
                // On a contradiction the input stays as it was.
                if (contradiction) return;
                mergedIn = mergedIn || pairMerged;
            }
            if (!mergedIn) merged->Add(candidate);
        }
    }
    // Runs while merged holds index conditions alone; the expressions are not compared by key and
    // are added after it.
    RemoveDuplicateConditions(*merged);
    for (std::int32_t i = 0; i < input.Count(); ++i)
        if (!IsIndexCondition(input[i])) merged->Add(input[i]);
    conditions = std::move(merged);
}

// Keeps a strict bound away from a shorter equality. For =(5) and <(5,3) the one common field ties
// and QUVMergeOutcome would report a contradiction, although (5,1) meets both; such a pair stays
// as two conditions.
bool TQUVTableData::CanMergeConditions(const TQUVScanSearchCondition& a, const TQUVScanSearchCondition& b) const {
    auto strict = [](std::uint8_t op) { return op == QUVConditionLess || op == QUVConditionGreater; };
    if (a.Operator == QUVConditionEqual && strict(b.Operator)) return a.KeyFieldCount >= b.KeyFieldCount;
    if (b.Operator == QUVConditionEqual && strict(a.Operator)) return b.KeyFieldCount >= a.KeyFieldCount;
    return true;
}

// Merges q into p in place. merged tells the caller that q is accounted for, even when p did not
// change; when both flags stay false, q has to be kept as a condition of its own.
void TQUVTableData::MergeConditionPair(TQUVScanSearchCondition& p, const TQUVScanSearchCondition& q, bool& merged,
                                       bool& contradiction) {
    merged = false;
    contradiction = false;
    if (p.Operator == QUVConditionNone || q.Operator == QUVConditionNone) return;
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(p.IndexID);
    const std::int32_t k = index.CompareKeys(p.KeyBuffer, q.KeyBuffer, std::min(p.KeyFieldCount, q.KeyFieldCount));
    switch (QUVMergeOutcome(p.Operator, q.Operator, k, p.KeyFieldCount, q.KeyFieldCount)) {
    case TQUVMergeOutcome::Contradiction: contradiction = true; return;
    case TQUVMergeOutcome::NoMerge: return;
    case TQUVMergeOutcome::KeepP: break;
    case TQUVMergeOutcome::TakeQ: p.Assign(q); break;
    case TQUVMergeOutcome::Shorter:
        if (q.KeyFieldCount < p.KeyFieldCount) p.Assign(q);
        break;
    case TQUVMergeOutcome::Longer:
        if (q.KeyFieldCount > p.KeyFieldCount) p.Assign(q);
        break;
    case TQUVMergeOutcome::LongerEqual:
        if (q.KeyFieldCount > p.KeyFieldCount) p.Assign(q);
        p.Operator = QUVConditionEqual;
        break;
    }
    merged = true;
}

bool TQUVTableData::IsSameCondition(const TQUVScanSearchCondition& a, const TQUVScanSearchCondition& b) {
    if (a.IndexID != b.IndexID || a.Operator != b.Operator || a.Operator == QUVConditionNone ||
        a.KeyFieldCount != b.KeyFieldCount)
        return false;
    return CheckedIndexManager(QUVTableWithoutManagerCode)
               .GetIndex(a.IndexID)
               .CompareKeys(a.KeyBuffer, b.KeyBuffer, a.KeyFieldCount) == 0;
}

// Deletes the earlier of two equal conditions and keeps the later. After a deletion i stays,
// because the next condition has moved into its position.
void TQUVTableData::RemoveDuplicateConditions(TQUVScanSearchConditionArray& conditions) {
    std::int32_t i = 0;
    while (i < conditions.Count()) {
        bool repeated = false;
        for (std::int32_t j = i + 1; j < conditions.Count() && !repeated; ++j)
            repeated = IsSameCondition(conditions[i], conditions[j]);
        if (repeated)
            conditions.Delete(i);
        else
            ++i;
    }
}

const TQUVIndexDef& TQUVTableData::IndexDefOf(std::int32_t indexId) const {
    const auto* indexDef = static_cast<const TQUVIndexDef*>(
        CheckedIndexManager(QUVTableWithoutManagerCode).IndexDefs.GetByObjectId(indexId));
    if (!indexDef) throw EQUVException(QUVErrBaseIndexManagerGetIndexIndexFound, "Index not found");
    return *indexDef;
}

// An index whose first column is of an autoincrement type counts as unique here, though it is not
// declared so. ChooseScanConditions pairs the answer with a one-column test; PhysicalOrderScan,
// which skips a walk on the strength of uniqueness, looks at Unique and Primary itself.
bool TQUVTableData::IsUniqueLikeIndex(std::int32_t indexId) {
    const TQUVIndexDef& indexDef = IndexDefOf(indexId);
    if (indexDef.Unique || indexDef.Primary) return true;
    if (indexDef.GetColumnCount() == 0 || !FieldManager) return false;
    const TQUVFieldDef* field = FieldManager->FieldDefs.FindByName(indexDef.GetColumn(0).FieldName);
    return field && QUVIsAutoincAdvancedType(field->AdvancedType);
}

double TQUVTableData::PageDataSize() const { return PageManager ? PageManager->PageDataSize : 0; }

// Leaves p at -1 for a scan of the whole table, else sets it to the condition the walk starts from
// and q to the one that ends it, or -1 if there is none. The two shortcuts come first; after them
// the lowest estimate wins, and a condition must cost less than the table's record count to be
// taken at all.
void TQUVTableData::ChooseScanConditions(std::int32_t sessionId, TQUVScanSearchConditionArray& conditions,
                                         std::int32_t activeIndexId, const TQUVRecordId& currentId, bool forward,
                                         bool hasFilterCallback, std::int32_t& p, std::int32_t& q) {
    p = -1;
    q = -1;
    std::vector<std::int32_t> indexConditions;
    for (std::int32_t i = 0; i < conditions.Count(); ++i)
        if (IsIndexCondition(conditions[i])) indexConditions.push_back(i);
    // An equality on a unique single-column index, or the one condition on
    // the active index, is taken without estimating.
    for (const std::int32_t i : indexConditions) {
        const TQUVScanSearchCondition& condition = conditions[i];
        if (condition.Operator == QUVConditionEqual && IsUniqueLikeIndex(condition.IndexID) &&
            IndexDefOf(condition.IndexID).GetColumnCount() == 1) {
            p = i;
            return;
        }
    }
    if (indexConditions.size() == 1 && conditions[indexConditions[0]].IndexID == activeIndexId) {
        p = indexConditions[0];
        return;
    }
    double best = static_cast<double>(CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).RecordCount);
    for (std::size_t n = 0; n < indexConditions.size(); ++n) {
        const std::int32_t first = indexConditions[n];
        std::int32_t second = -1;
        // Conditions on one index are neighbours after the merge. For [A >=, A <=, B =] the first
        // two are costed as one range and n moves past both, so B is looked at next by itself.
        if (n + 1 < indexConditions.size() &&
            conditions[indexConditions[n + 1]].IndexID == conditions[first].IndexID)
            second = indexConditions[++n];
        const double cost = EstimateConditionCost(sessionId, conditions, activeIndexId, hasFilterCallback, first,
                                                  second);
        if (cost < best) {
            best = cost;
            p = first;
            q = second;
        }
    }
    if (p != -1 && PageDataSize() != 0 && EstimateFullScanCost(sessionId, activeIndexId, currentId) < best) {
        p = -1;
        q = -1;
    }
    if (p != -1 && q != -1) {
        TQUVIndex& index = CheckedIndexManager(QUVErrTableDataChooseScanConditionsNoP).GetIndex(conditions[p].IndexID);
        // With p <=(7) and q >=(3) pIsLower is false: a forward scan swaps them and starts at
        // >=(3), a backward one leaves them and starts at <=(7).
        const bool pIsLower = index.CompareConditions(conditions[p], conditions[q]) < 0;
        // Forward the lower bound starts the scan, backward the upper one.
        if (pIsLower != forward) std::swap(p, q);
    }
}

// With a page size the cost is in pages. 1000 entries of 20 bytes on pages with 4000 data bytes
// are 5 pages; if records of 200 bytes must be read, 50 more are added; if the cursor is ordered
// by another index, another 5, which makes 60 in all.
double TQUVTableData::EstimateConditionCost(std::int32_t sessionId, TQUVScanSearchConditionArray& conditions,
                                            std::int32_t activeIndexId, bool hasFilterCallback, std::int32_t p,
                                            std::int32_t q) {
    const TQUVScanSearchCondition& start = conditions[p];
    TQUVIndex& index = CheckedIndexManager(QUVErrTableDataEstimateConditionCostNoIndexManagerIndex).GetIndex(start.IndexID);
    // Without a page size the costs count entries and records read.
    const double d = PageDataSize() != 0 ? PageDataSize() : 1;
    const double n = static_cast<double>(
        index.EstimateRangeCount(sessionId, start, q >= 0 ? &conditions[q] : nullptr,
                                 CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).RecordCount));
    const double entries = n * EntrySize(index, d) / d;
    double cost = entries;
    const bool otherActiveIndex = activeIndexId != -1 && activeIndexId != start.IndexID;
    // Whether records must be read is asked with the nodes of p and q detached, the state in which
    // Scan will walk. The guard puts them back before the next candidate is costed.
    conditions.DetachScanNodes(p, q);
    bool readsRecords = false;
    {
        const TQUVOnExit attach([&] { conditions.AttachScanNodes(p, q); });
        readsRecords = NeedsRecordCheck(conditions, p, hasFilterCallback, q) || otherActiveIndex;
    }
    if (readsRecords) cost += FieldManager->FieldDefs.GetDiskRecordSize() / d * n;
    if (otherActiveIndex) cost += entries;
    return cost;
}

// Counts the records estimated to lie after the current one. In physical order they are turned
// into pages: 10000 records, the current one about the 4000th, and 200 bytes a record on pages of
// 4000 make 6000 * 0.05 = 300. In index order each remaining record counts as 1, so 6000 here. The
// caller makes sure the page size is not 0.
double TQUVTableData::EstimateFullScanCost(std::int32_t sessionId, std::int32_t activeIndexId,
                                           const TQUVRecordId& currentId) {
    TQUVBaseRecordManager& records = CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager);
    const double m = static_cast<double>(records.RecordCount - records.GetApproximateRecordNo(sessionId, currentId));
    if (activeIndexId != -1) return m;
    return m * (FieldManager->FieldDefs.GetDiskRecordSize() / PageDataSize());
}

// Tells whether the walk of p and q leaves something to test on the record. True makes WalkIndex
// read each candidate and run CheckRemainingConditions; false lets it work from index entries
// alone. An empty expression does not count, nor does a condition marked FromFilter.
bool TQUVTableData::NeedsRecordCheck(const TQUVScanSearchConditionArray& conditions, std::int32_t p,
                                     bool hasFilterCallback, std::int32_t q) const {
    if (hasFilterCallback) return true;
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (i == p || i == q) continue;
        const TQUVScanSearchCondition& condition = conditions[i];
        if (condition.FromFilter) continue;
        if (condition.Expression && condition.Expression->IsEmpty()) continue;
        return true;
    }
    return false;
}

// Compares just the key's first KeyFieldCount fields, with the record on the left: (5,3) against
// the key (5) gives 0, so it passes = and <= but not <. A condition without an operator passes
// nothing.
bool TQUVTableData::RecordMatchesCondition(const TQUVScanSearchCondition& condition, const void* record) {
    const std::int32_t c = CheckedIndexManager(QUVTableWithoutManagerCode)
                               .GetIndex(condition.IndexID)
                               .CompareKeys(record, condition.KeyBuffer, condition.KeyFieldCount);
    switch (condition.Operator) {
    case QUVConditionEqual: return c == 0;
    case QUVConditionLess: return c < 0;
    case QUVConditionGreater: return c > 0;
    case QUVConditionLessOrEqual: return c <= 0;
    case QUVConditionGreaterOrEqual: return c >= 0;
    default: return false;
    }
}

// Expressions take their fields from the buffer ExecuteScan bound them to, not from the record
// argument, so callers pass that same buffer. The owner's callback comes last, after the other
// conditions have let the record through.
bool TQUVTableData::CheckRemainingConditions(TQUVScanSearchConditionArray& conditions, std::int32_t p,
                                             const TQUVRecordId& recordId, const void* record, TQUVCursor& owner,
                                             std::int32_t q) {
    for (std::int32_t i = 0; i < conditions.Count(); ++i) {
        if (i == p || i == q) continue;
        TQUVScanSearchCondition& condition = conditions[i];
        if (IsIndexCondition(condition)) {
            if (!RecordMatchesCondition(condition, record)) return false;
        } else if (!condition.Expression->IsEmpty() && !condition.Expression->GetBooleanValue()) {
            return false;
        }
    }
    if (!owner.FilterCallback) return true;
    // The owner's callback reads the record as the cursor's current record.
    const std::int32_t recordSize = GetRecordBufferSize();
    TQUVMemoryHolder buffer(owner.AllocRecordBuffer());
    auto* bytes = static_cast<std::uint8_t*>(buffer.get());
    std::memcpy(bytes, record, static_cast<std::size_t>(recordSize));
    recordId.Store(bytes + recordSize);
    const TQUVRestoreOnExit lentRecord(owner.CurrentRecord, bytes);
    const TQUVRestoreOnExit lentId(owner.RecordId, recordId);
    // Declared last so that it runs first: the blob caches are released while the buffer is still
    // there, then the cursor gets its own id and record back.
    const TQUVOnExit release([&] { ReleaseRecordBlobCaches(bytes); });
    return owner.FilterCallback(owner);
}

// Finds where the cursor stands in the index, even if its record was changed or deleted meanwhile.
// Own: path is at the record's entry. Before: path is at the entry a walk in this direction passes
// just ahead of that place. Start: there is no such entry, so the walk begins at the boundary.
// NoEntry: the record can be read but the index has no entry for it. Unknown: there is neither a
// record nor a buffer to go by.
TQUVTableData::TCurrentPlace TQUVTableData::FindCurrentPlace(TQUVCursor& cursor, std::int32_t sessionId,
                                                              TQUVIndex& index, bool forward, TQUVKeyPath& path,
                                                              void* record) {
    const TQUVRecordId& current = cursor.RecordId;
    // The record as the cursor read it; without a place kept for it, the
    // record at its id now, else (gone) the cursor's buffer.
    const void* place = KeptPlace(cursor);
    if (place) {
        std::memcpy(record, place, static_cast<std::size_t>(std::min(cursor.RecordSize, GetRecordBufferSize())));
        // The kept fields lead to the entry the cursor read. If that is gone, the code goes on to
        // the search beside the old place, not to a read of the record's present fields, so a
        // record whose key was changed does not drag the walk along with it.
        if (index.FindRecordPath(sessionId, current, path, record)) return TCurrentPlace::Own;
    } else if (ReadRecordById(sessionId, current, record)) {
        return index.FindRecordPath(sessionId, current, path, record) ? TCurrentPlace::Own : TCurrentPlace::NoEntry;
    } else {
        place = cursor.CurrentRecord;
        if (!place) return TCurrentPlace::Unknown;
    }
    // Among keys 10, 20 and 30 with 20 gone, a forward walk gets 10 and goes on to 30; a backward
    // walk gets 30 and goes on to 10.
    return index.FindEntryNextToPlace(sessionId, current, place, !forward, path) ? TCurrentPlace::Before
                                                                                  : TCurrentPlace::Start;
}

// A bitmap not keyed by an index is stepped by record id, and the current id is enough. A keyed
// one is stepped by index paths, so the current record is turned into a path first and the hit
// back into a record id.
bool TQUVTableData::FindInBitmap(TQUVCursor& cursor, std::int32_t sessionId, bool fromBoundary,
                                 std::int32_t indexId, TQUVRecordBitmap& bitmap, TQUVRecordId& recordId,
                                 const TQUVRecordId& current, bool forward) {
    if (!bitmap.KeyedByIndex) return bitmap.FindRecord(fromBoundary, forward, recordId, current);
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(indexId);
    std::unique_ptr<TQUVKeyPath> currentPath = index.NewKeyPath();
    // A current record that is gone is passed by the entry now before its place.
    bool fromStart = fromBoundary;
    if (!fromBoundary) {
        const TQUVMemoryHolder record(QUVMemoryManager.AllocateZeroed(GetRecordBufferSize()));
        switch (FindCurrentPlace(cursor, sessionId, index, forward, *currentPath, record.get())) {
        case TCurrentPlace::Own:
        case TCurrentPlace::Before: break;
        case TCurrentPlace::Start: fromStart = true; break;
        case TCurrentPlace::Unknown: return false;
        case TCurrentPlace::NoEntry:
            throw EQUVException(QUVErrTableDataFindRecordPathForRecordCannotRetreive,
                                "Cannot retreive record for index");
        }
    }
    std::unique_ptr<TQUVKeyPath> path = index.NewKeyPath();
    if (!bitmap.FindRecordAtPath(fromStart, forward, indexId, *path, fromStart ? nullptr : currentPath.get()))
        return false;
    GetRecordIdByPathInIndex(sessionId, indexId, recordId, *path);
    // A step that comes back to the record it left from (an index whose
    // entries do not match the records) makes no progress: the walk ends
    // there rather than giving the same record again and again.
    return fromBoundary || !(recordId == current);
}

// ---- execution -------------------------------------------------------------

bool TQUVTableData::ReadRecordById(std::int32_t sessionId, const TQUVRecordId& recordId, void* record) {
    TQUVNavigationRequest request;
    request.Mode = QUVNavigateCurrent;
    request.RecordId = recordId;
    request.Buffer = record;
    CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).GetRecord(sessionId, request);
    return request.Result == QUVRecordFound;
}

// Sets up the scratch record and picks the walk by how the driving index relates to the cursor's
// order. On the cursor's own index the first hit is the answer; in physical order or under another
// index the candidates come in a different order and the nearest one has to be sought among them.
bool TQUVTableData::ExecuteScan(TScanWalk& walk) {
    if (walk.p >= walk.conditions.Count())
        throw EQUVException(QUVErrTableDataExecuteScanInvalidCondition, "Invalid condition number = %d, count = %d", {walk.p, walk.conditions.Count()});
    walk.record = TQUVMemoryHolder(QUVMemoryManager.AllocateZeroed(GetRecordBufferSize()));
    for (std::int32_t i = 0; i < walk.conditions.Count(); ++i)
        if (TQUVExpression* filter = walk.conditions[i].Expression) filter->SetRecordBuffer(walk.record.get(), 0);
    if (walk.p == -1) return FullScan(walk);
    const std::int32_t indexId = walk.conditions[walk.p].IndexID;
    if (indexId == walk.cursor.IndexId) return ActiveIndexScan(walk);
    if (walk.cursor.IndexId == -1) return PhysicalOrderScan(walk);
    return OtherIndexScan(walk);
}

bool TQUVTableData::FullScan(TScanWalk& walk) {
    TQUVCursor& cursor = walk.cursor;
    // With nothing to test and no gaps in the ordinals each record belongs to the set, so all bits
    // are set without reading. The false result means that no record was looked up, not that the
    // set is empty; Scan then marks the bitmap built.
    if (walk.bitmap && walk.build && walk.conditions.Count() == 0 && !walk.hasCallback && cursor.IndexId == -1 &&
        OrdinalsAreDense()) {
        walk.bitmap->SetSize(GetMaxRecordOrdinal(walk.sessionId));
        walk.bitmap->SetAll();
        return false;
    }
    TQUVIndexPositionCache cache;
    TQUVNavigationRequest request;
    request.Mode = walk.forward ? QUVNavigateNext : QUVNavigatePrior;
    request.IndexId = cursor.IndexId;
    request.RecordId = cursor.RecordId;
    request.Buffer = walk.record.get();
    request.GoFirst = walk.fromBoundary && walk.forward;
    request.GoLast = walk.fromBoundary && !walk.forward;
    // In index order the walk goes on from the record the cursor read;
    // without a place kept for it, from the record at its id, or, when
    // that is gone, from the fields in the cursor's buffer.
    if (!walk.fromBoundary && cursor.IndexId != -1) {
        request.Place = KeptPlace(cursor);
        if (!request.Place && cursor.CurrentRecord)
            std::memcpy(walk.record.get(), cursor.CurrentRecord,
                        static_cast<std::size_t>(std::min(cursor.RecordSize, GetRecordBufferSize())));
    }
    bool any = false;
    for (;;) {
        ReadRecord(walk.sessionId, request, CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager).ChangeCounter, &cache);
        if (request.Result != QUVRecordFound) break;
        // These place the first read only. Left set, GoFirst would ask for the first record again
        // on each turn; from here on the walk goes by the id in the request.
        request.GoFirst = false;
        request.GoLast = false;
        request.Place = nullptr;
        if (!CheckRemainingConditions(walk.conditions, -1, request.RecordId, walk.record.get(), cursor, -1)) continue;
        if (walk.bitmap) {
            if (walk.bitmap->KeyedByIndex)
                walk.bitmap->IncludeRecordAtPath(cursor.IndexId, cache.KeyPath);
            else
                walk.bitmap->IncludeRecord(request.RecordId);
        }
        if (!any) walk.found = request.RecordId;
        any = true;
        if (!walk.build) break;
    }
    return any;
}

// Runs the driving index from p to q and hands each candidate that passes to visit, which ends the
// walk by returning false. With restart false the walk goes on after walk.from, and the caller
// must have put that record's fields into walk.record beforehand, as ActiveIndexScan and
// PhysicalOrderScan do.
void TQUVTableData::WalkIndex(TScanWalk& walk, TQUVIndex& index, bool restart, bool check, bool readAhead,
                              const std::function<bool(const TQUVRecordId&, TQUVIndexScan&)>& visit) {
    const TQUVScanSearchCondition& start = walk.conditions[walk.p];
    const TQUVScanSearchCondition* end = walk.q >= 0 ? &walk.conditions[walk.q] : nullptr;
    TScanGuard scan(index);
    scan.get()->HoldPage = !check;
    // Ids read ahead reach visit without a record read or a test, which is right only when no
    // check is due.
    readAhead = readAhead && !check;
    TQUVRecordId ahead[64];
    TQUVRecordId recordId = walk.from;
    while (index.ScanNext(walk.sessionId, restart, scan.get(), recordId, walk.record.get(), &start, end,
                          walk.forward)) {
        restart = false;
        if (check && (!ReadRecordById(walk.sessionId, recordId, walk.record.get()) ||
                      !CheckRemainingConditions(walk.conditions, walk.p, recordId, walk.record.get(), walk.cursor,
                                                walk.q)))
            continue;
        if (!visit(recordId, *scan.get())) return;
        if (!readAhead) continue;
        // The rest of the entry's page in a few steps, without a step each.
        while (const std::int32_t count = index.ScanReadAhead(scan.get(), ahead, std::ssize(ahead)))
            for (std::int32_t n = 0; n < count; ++n)
                if (!visit(ahead[n], *scan.get())) return;
    }
}

// The driving index is also the cursor's order, so the first candidate past the current place is
// the answer. Reading ahead stays off because visit takes the path of the entry the scan stands on
// for the bitmap.
bool TQUVTableData::ActiveIndexScan(TScanWalk& walk) {
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(walk.conditions[walk.p].IndexID);
    bool restart = walk.fromBoundary;
    if (!walk.fromBoundary) {
        // The walk goes on after the current record's entry; when it is gone,
        // after the entry now before its place, or from the start when there
        // is none.
        std::unique_ptr<TQUVKeyPath> path = index.NewKeyPath();
        switch (FindCurrentPlace(walk.cursor, walk.sessionId, index, walk.forward, *path, walk.record.get())) {
        case TCurrentPlace::Own: break;
        case TCurrentPlace::Before:
            index.GetRecordIdByPath(walk.sessionId, *path, walk.from);
            // The walk now resumes from the neighbour, so its fields must replace those of the
            // vanished record in walk.record.
            if (!ReadRecordById(walk.sessionId, walk.from, walk.record.get())) return false;
            break;
        case TCurrentPlace::Start: restart = true; break;
        case TCurrentPlace::Unknown:
        case TCurrentPlace::NoEntry: return false;
        }
    }
    bool any = false;
    WalkIndex(walk, index, restart, NeedsRecordCheck(walk.conditions, walk.p, walk.hasCallback, walk.q), false,
              [&](const TQUVRecordId& recordId, TQUVIndexScan& scan) {
                  if (walk.bitmap) walk.bitmap->IncludeRecordAtPath(walk.cursor.IndexId, ScanPath(scan));
                  if (!any) walk.found = recordId;
                  any = true;
                  return walk.build;
              });
    return any;
}

// Candidates come in key order but the cursor runs in record-id order, so the walk keeps the
// nearest id on the wanted side. Forward from id 40 with candidates 90, 35 and 60: 90 is taken, 35
// lies behind, 60 replaces 90 and is the result.
bool TQUVTableData::PhysicalOrderScan(TScanWalk& walk) {
    TQUVBaseRecordManager& records = CheckedRecordManager(QUVErrTableDataReadRecordNoRecordManager);
    const TQUVScanSearchCondition& start = walk.conditions[walk.p];
    TQUVIndex& index = CheckedIndexManager(QUVTableWithoutManagerCode).GetIndex(start.IndexID);
    const TQUVRecordId current = walk.cursor.RecordId;
    const TQUVIndexDef& indexDef = IndexDefOf(start.IndexID);
    const bool singleKey = start.Operator == QUVConditionEqual && indexDef.GetColumnCount() == 1;
    // An equality on a one-column index resumes after the current record's
    // entry, which is only right while the current record holds that key.
    bool resume = false;
    if (singleKey && !walk.fromBoundary)
        resume = ReadRecordById(walk.sessionId, current, walk.record.get()) &&
                 RecordMatchesCondition(start, walk.record.get());
    // A unique index holds the key the current record has once: no other
    // record has it, either way.
    if (resume && !start.PartialKey && (indexDef.Unique || indexDef.Primary)) return false;
    // Candidates of one exact key come in record-id order.
    const bool stopAtFirst = singleKey && !start.PartialKey && (walk.forward || walk.fromBoundary) && !walk.build;
    if (walk.bitmap && walk.fromBoundary) {
        ResetFilterBitmap(*walk.bitmap, -1);
        // The candidates come in key order, anywhere in the table: room for
        // every ordinal spares the bitmap its growth steps.
        if (!stopAtFirst) walk.bitmap->Reserve(GetMaxRecordOrdinal(walk.sessionId));
    }
    bool any = false;
    bool stopped = false;
    // The visit reads no path: entries come a page at a time.
    WalkIndex(walk, index, !resume, NeedsRecordCheck(walk.conditions, walk.p, walk.hasCallback, walk.q), true,
              [&](const TQUVRecordId& recordId, TQUVIndexScan&) {
                  // A walk that stops at its first record builds no bitmap:
                  // its bits would be left unused.
                  if (walk.bitmap && !stopAtFirst) walk.bitmap->IncludeRecord(recordId);
                  // The bit is set before this test: the bitmap is for the whole set, the test
                  // merely for the record asked for.
                  if (!walk.fromBoundary) {
                      const std::int32_t side = records.CompareRecordIds(recordId, current);
                      if (walk.forward ? side <= 0 : side >= 0) return true;
                  }
                  const std::int32_t order = any ? records.CompareRecordIds(recordId, walk.found) : 0;
                  if (!any || (walk.forward ? order < 0 : order > 0)) walk.found = recordId;
                  any = true;
                  stopped = stopAtFirst;
                  return !stopped;
              });
    // A walk that began beside the current record or stopped early may not have met the whole set,
    // so it does not declare the bitmap complete here.
    if (walk.bitmap && walk.fromBoundary && !stopped) walk.bitmap->Built = true;
    return any;
}

// Candidates come from one index and the cursor's order is another's, so each is looked up in the
// cursor's index and the nearest path wins. The walk does not stop early, since a later candidate
// may lie closer.
bool TQUVTableData::OtherIndexScan(TScanWalk& walk) {
    TQUVBaseIndexManager& indexes = CheckedIndexManager(QUVTableWithoutManagerCode);
    TQUVIndex& index = indexes.GetIndex(walk.conditions[walk.p].IndexID);
    const std::int32_t cursorIndexId = walk.cursor.IndexId;
    TQUVIndex& cursorIndex = indexes.GetIndex(cursorIndexId);
    const TQUVRecordId current = walk.cursor.RecordId;
    std::unique_ptr<TQUVKeyPath> currentPath = cursorIndex.NewKeyPath();
    // Candidates count from the current record's entry, or from the entry
    // now before its place when it is gone; from the start when none is.
    bool fromStart = walk.fromBoundary;
    if (!walk.fromBoundary) {
        switch (FindCurrentPlace(walk.cursor, walk.sessionId, cursorIndex, walk.forward, *currentPath,
                                 walk.record.get())) {
        case TCurrentPlace::Own:
        case TCurrentPlace::Before: break;
        case TCurrentPlace::Start: fromStart = true; break;
        case TCurrentPlace::Unknown:
            throw EQUVException(walk.forward ? QUVErrTableScanNoForwardRecord : QUVErrTableScanNoBackwardRecord,
                                kCannotFindPosition, {cursorIndexId, current.PageNo, current.SlotNo});
        case TCurrentPlace::NoEntry:
            throw EQUVException(walk.forward ? QUVErrTableScanNoPathForwardRecord : QUVErrTableScanNoPathBackwardRecord,
                                kCannotFindPosition, {cursorIndexId, current.PageNo, current.SlotNo});
        }
    }
    // The walk meets every record of the set wherever the cursor stands, so
    // it fills the bitmap from any position: the calls that follow find their
    // records there instead of walking the whole index again. Past the key of
    // a sort order the walk meets only part of the set.
    const bool fillsBitmap = walk.bitmap && (walk.fromBoundary || !walk.cursor.HasSortFields());
    if (fillsBitmap) ResetFilterBitmap(*walk.bitmap, cursorIndexId);
    std::unique_ptr<TQUVKeyPath> bestPath;
    // Every candidate is read: its place in the cursor's index needs the record.
    WalkIndex(walk, index, true, true, false, [&](const TQUVRecordId& recordId, TQUVIndexScan&) {
        std::unique_ptr<TQUVKeyPath> path = cursorIndex.NewKeyPath();
        if (!cursorIndex.FindRecordPath(walk.sessionId, recordId, *path, walk.record.get()))
            throw EQUVException(QUVErrTableDataOtherIndexScanCannotFindRecordPositionIndexRecordIDSecond, kCannotFindPosition, {cursorIndexId, recordId.PageNo, recordId.SlotNo});
        if (walk.bitmap) walk.bitmap->IncludeRecordAtPath(cursorIndexId, *path);
        if (!fromStart) {
            const std::int32_t side = cursorIndex.ComparePaths(path.get(), currentPath.get());
            if (walk.forward ? side <= 0 : side >= 0) return true;
        }
        const std::int32_t order = bestPath ? cursorIndex.ComparePaths(path.get(), bestPath.get()) : 0;
        if (!bestPath || (walk.forward ? order < 0 : order > 0)) {
            bestPath = std::move(path);
            walk.found = recordId;
        }
        return true;
    });
    if (fillsBitmap) walk.bitmap->Built = true;
    // A filled bitmap does not make this true: when the candidates all lie behind the current
    // place there is no next record.
    return bestPath != nullptr;
}
