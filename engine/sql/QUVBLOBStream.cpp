#include "QUVBLOBStream.h"

#include <exception>

#include "DataSet.h"
#include "QUVLocalBLOBStream.h"
#include "QUVLocalEngine.h"
#include "QUVSQLErrors.h"

namespace {

TQUVLocalCursor* CursorOf(TQUVLocalBLOBStream* stream) {
    return stream ? dynamic_cast<TQUVLocalCursor*>(stream->Cursor()) : nullptr;
}

} // namespace

TQUVBLOBStream::TQUVBLOBStream(db::TField& field, db::TBlobStreamMode mode) : Field(field) {
    db::TDataSet* dataSet = field.DataSet();
    dataSet_ = dynamic_cast<TQUVBlobStreamDataSet*>(dataSet);
    if (!dataSet_) QUVRaiseSQLError(QUVErrBlobStreamDataSet);
    if (mode != db::TBlobStreamMode::bmRead && dataSet_->BlobsReadOnly()) QUVRaiseSQLError(QUVErrBlobDataSetReadOnly);
    db::TField& own = dataSet->FieldByName(field.FieldName());
    engine_ = dataSet_->OpenFieldBlob(own, mode);
    if (!engine_) return;
    BlockSize = engine_->BlockSize;
    if (TQUVLocalCursor* cursor = CursorOf(engine_)) cursor->SetBlobWrapper(engine_, this);
    if (mode == db::TBlobStreamMode::bmWrite) SetSize(Seek(0, rtl::TSeekOrigin::soCurrent));
}

TQUVBLOBStream::~TQUVBLOBStream() {
    try {
        CloseEngineStream();
    } catch (const std::exception&) {
        // A stream that goes cannot report; the cursor drops what it could not attach.
    }
}

void TQUVBLOBStream::CloseEngineStream() {
    TQUVLocalBLOBStream* engine = engine_;
    if (!engine) return;
    engine_ = nullptr;
    const bool modified = engine->Modified;
    if (TQUVLocalCursor* cursor = CursorOf(engine)) cursor->SetBlobWrapper(engine, nullptr);
    db::TField& own = Field.DataSet()->FieldByName(Field.FieldName());
    dataSet_->CloseFieldBlob(own);
    if (!modified) return;
    try {
        dataSet_->BlobFieldChanged(own);
    } catch (...) {
        dataSet_->HandleBlobException();
    }
}

std::int32_t TQUVBLOBStream::Read(void* buffer, std::int32_t count) { return engine_ ? engine_->Read(buffer, count) : 0; }

std::int32_t TQUVBLOBStream::Write(const void* buffer, std::int32_t count) {
    if (!engine_) return 0;
    const std::int32_t written = engine_->Write(buffer, count);
    if (written > 0) engine_->Modified = true;
    return written;
}

std::int64_t TQUVBLOBStream::Seek(std::int64_t offset, rtl::TSeekOrigin origin) {
    return engine_ ? engine_->Seek(offset, origin) : 0;
}

void TQUVBLOBStream::SetSize(std::int64_t newSize) {
    if (!engine_) return;
    engine_->SetSize(newSize);
    if (engine_->Size() == newSize) engine_->Modified = true;
}
