// The search conditions of a table scan, and the index position cache.
//
// A scan gathers the conditions an index can answer into an array: index
// conditions (a key with an operator on one index), and one filter-bound entry
// per filter expression, from which the expression's own comparisons are drawn
// as index conditions. The array asks the expressions to find, extend, take
// out and put back the comparison nodes that a chosen index answers.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "QUVBTree.h"
#include "QUVDefinitions.h"
#include "QUVRecordManager.h"

class TQUVExpression;
class TQUVScanNodeHandle;

class TQUVScanSearchCondition {
public:
    explicit TQUVScanSearchCondition(bool keyNotOwned = false) : KeyNotOwned(keyNotOwned) {}
    ~TQUVScanSearchCondition() { ReleaseKey(); }
    TQUVScanSearchCondition(const TQUVScanSearchCondition&) = delete;
    TQUVScanSearchCondition& operator=(const TQUVScanSearchCondition&) = delete;

    // Releases the key unless it is borrowed.
    void ReleaseKey();
    // Copies everything; the copy owns a copy of the key. The expressions and
    // nodes of the lists are shared.
    void Assign(const TQUVScanSearchCondition& source);

    // A filter-bound entry's expression; nil for an index condition.
    TQUVExpression* Expression = nullptr;
    // QUVConditionNone for a filter-bound entry, else how records compare with the key.
    std::uint8_t Operator = QUVConditionNone;
    // A memory record holding the key values.
    std::uint8_t* KeyBuffer = nullptr;
    std::int32_t KeySize = 0;
    // Leading fields of the index the key covers.
    std::int32_t KeyFieldCount = 0;
    std::int32_t IndexID = -1;
    // Drawn from a comparison of a filter expression (may be dropped when not chosen).
    bool FromFilter = false;
    // The filter expressions whose nodes this condition answers, and those nodes.
    std::vector<TQUVExpression*> Expressions;
    std::vector<TQUVScanNodeHandle*> Nodes;
    bool KeyNotOwned;
    // The comparison is a prefix match.
    bool PartialKey = false;
};

class TQUVScanSearchConditionArray {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    TQUVScanSearchCondition& operator[](std::int32_t i) const { return *Items[static_cast<std::size_t>(i)]; }

    // Appends a filter-bound entry for the expression.
    TQUVScanSearchCondition& AddNode(TQUVExpression* expression);
    // Appends a copy of the condition, which needs an expression or an index
    // (10388 otherwise).
    TQUVScanSearchCondition& Add(const TQUVScanSearchCondition& condition);
    // Appends the condition itself (the same check).
    TQUVScanSearchCondition& Adopt(std::unique_ptr<TQUVScanSearchCondition> condition);
    void Delete(std::int32_t i);
    // Draws index conditions from every filter-bound entry's expression, then
    // lengthens each condition on a multi-column index by the comparisons the
    // expressions hold for its further fields.
    void AssignIndexes(const TQUVIndexDefs& indexDefs, std::int32_t sessionId);
    // Takes out the conditions drawn from filters other than the two chosen
    // ones (-1 for none), keeping the chosen positions on their conditions;
    // the last condition always stays. PutBackUnchosen returns them to their
    // places, leaving the array as it was before.
    void SetAsideUnchosen(std::int32_t& chosen1, std::int32_t& chosen2);
    void PutBackUnchosen();
    // Takes the nodes the chosen conditions answer out of the filter
    // expressions, and puts them back.
    void DetachScanNodes(std::int32_t chosen1, std::int32_t chosen2);
    void AttachScanNodes(std::int32_t chosen1, std::int32_t chosen2);

    std::vector<std::unique_ptr<TQUVScanSearchCondition>> Items;

private:
    // The conditions set aside, with their places, in order.
    std::vector<std::pair<std::int32_t, std::unique_ptr<TQUVScanSearchCondition>>> aside_;
};

// The conditions a cursor's own filters and range give its scans, gathered,
// given their indexes and merged at a scan from an end (First, Last) and
// used again by the Next and Prior calls that follow. They are current while
// the cursor's settings, its index list and its table's index list keep the
// stamps they were drawn at; the choice of the driving condition depends on
// direction, position and counts and is made at every call.
class TQUVKeptScanConditions {
public:
    std::uint64_t SettingsStamp = 0;
    std::uint64_t CursorIndexesStamp = 0;
    std::uint64_t TableIndexesStamp = 0;
    std::int32_t SessionId = -1;
    // The conditions contradict each other: no record passes.
    bool Contradiction = false;
    // A scan is walking with them; a scan started meanwhile (from a filter
    // callback) gathers its own, and a change of settings leaves them alone.
    bool InUse = false;
    std::unique_ptr<TQUVScanSearchConditionArray> Conditions;
};

// Where a cursor or a range scan last stood in an index. A cached path is
// used only while index, record id, change counter and counter stamp all
// match; the record it names is then still there as it was read.
class TQUVIndexPositionCache {
public:
    bool Holds(std::int32_t indexId, const TQUVRecordId& recordId, std::int32_t changeCounter,
               std::int64_t counterStamp) const {
        return IndexID == indexId && RecordID == recordId && ChangeCounter == changeCounter &&
               CounterStamp == counterStamp;
    }

    TQUVKeyPath KeyPath;
    std::int32_t IndexID = -1;
    TQUVRecordId RecordID;
    std::int32_t ChangeCounter = -1;
    std::int64_t CounterStamp = -1;

    // The entries of the leaf a walk steps through, copied from the leaf
    // once: current for the same index, leaf, session, change counter and
    // counter stamp (the entries of a leaf change only with the records).
    struct TLeaf {
        std::int32_t IndexID = -1;
        std::int32_t PageNo = -1;
        std::int32_t SessionId = -1;
        std::int32_t ChangeCounter = -1;
        std::int64_t CounterStamp = -1;
        std::int32_t Count = 0;
        std::int32_t EntrySize = 0;
        std::int32_t ValueOffset = 0;  // of the record reference in an entry
        std::vector<std::uint8_t> Entries;
    } Leaf;
};
