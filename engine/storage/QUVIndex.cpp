#include "QUVIndex.h"

TQUVIndex::~TQUVIndex() = default;

void TQUVIndex::KeepDefinition(const TQUVIndexDef& definition) {
    // Given its own copy, there is nothing to keep.
    if (IndexDef.get() == &definition) return;
    auto copy = std::make_unique<TQUVIndexDef>();
    copy->Assign(definition);
    IndexDef = std::move(copy);
}

void TQUVIndex::CreateIndex(TQUVCursor*, TQUVIndexDef& definition) { KeepDefinition(definition); }

void TQUVIndex::OpenIndex(const TQUVIndexDef& definition) { KeepDefinition(definition); }
