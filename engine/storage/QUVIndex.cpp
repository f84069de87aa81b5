/*
 * Supplies the default first-entry search, a single-step scan, and gives an index object its own
 * copy of the definition it is created or opened with.
 */
#include "QUVIndex.h"

TQUVIndex::~TQUVIndex() = default;

bool TQUVIndex::FindFirstEntry(std::int32_t sessionId, const TQUVScanSearchCondition& condition,
                               TQUVRecordId& recordId, const void* record, TQUVIndexPositionCache*, std::int32_t) {
    std::unique_ptr<TQUVIndexScan> scan = BeginScan();
    bool found = false;
    try {
        // The condition bounds the start alone, and the restart flag makes this one step the
        // first.
        found = ScanNext(sessionId, true, scan.get(), recordId, record, &condition, nullptr, true);
    } catch (...) {
        EndScan(scan);
        throw;
    }
    EndScan(scan);
    return found;
}

void TQUVIndex::KeepDefinition(const TQUVIndexDef& definition) {
    // Given its own copy, there is nothing to keep.
    if (IndexDef.get() == &definition) return;
    auto copy = std::make_unique<TQUVIndexDef>();
    copy->Assign(definition);
    // The copy is complete before it replaces the old one.
    IndexDef = std::move(copy);
}

void TQUVIndex::CreateIndex(TQUVCursor*, TQUVIndexDef& definition) { KeepDefinition(definition); }

void TQUVIndex::OpenIndex(const TQUVIndexDef& definition) { KeepDefinition(definition); }
