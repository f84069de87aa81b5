// The BLOB stream a dataset hands out for a BLOB, MEMO or GRAPHIC field
// (CreateBlobStream) and the value operations of the SQL layer use: it
// wraps the engine stream the dataset's cursor opens over the field of its
// current record, and reports a change to the field when it closes.
//
// Between Edit and Post, written data stays apart from the stored record:
// when the stream closes, the cursor attaches it to the record buffer, and
// Post stores it with the record while Cancel drops it.
#pragma once

#include <cstdint>

#include "Fields.h"
#include "QUVStreams.h"

class TQUVLocalBLOBStream;

// What a dataset BLOB stream needs of the engine's dataset (the engine's
// dataset class implements it beside the platform dataset class).
class TQUVBlobStreamDataSet {
public:
    virtual ~TQUVBlobStreamDataSet() = default;

    virtual bool BlobsReadOnly() const = 0;
    // The engine stream over the field of the current record, opened by the
    // cursor in the mode (bmRead 1, bmWrite 0, bmReadWrite 2); none when the
    // record is gone (the dataset refreshes itself then).
    virtual TQUVLocalBLOBStream* OpenFieldBlob(db::TField& field, db::TBlobStreamMode mode) = 0;
    // The cursor closes the field's engine streams.
    virtual void CloseFieldBlob(db::TField& field) = 0;
    // A stream changed the field: it becomes modified and the platform is
    // told (deFieldChange).
    virtual void BlobFieldChanged(db::TField& field) = 0;
    // An error of that notification goes to the application's exception handler.
    virtual void HandleBlobException() = 0;
};

class TQUVBLOBStream : public TQUVStream {
public:
    // Opens the engine stream through the field's dataset, which must be an
    // engine dataset (20406). A writing mode on a read-only dataset raises
    // 10106 "Dataset is in read only mode"; bmWrite starts empty.
    TQUVBLOBStream(db::TField& field, db::TBlobStreamMode mode);
    // Closes the engine stream (CloseEngineStream).
    ~TQUVBLOBStream() override;

    // Without an engine stream: 0 and nothing done.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // A positive count marks the engine stream modified.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    std::int64_t Seek(std::int64_t offset, rtl::TSeekOrigin origin) override;
    // A size that takes effect marks the engine stream modified.
    void SetSize(std::int64_t newSize) override;

    // Closes the engine stream as destroying this stream does: the cursor
    // attaches what was written to the record, and a change is reported to
    // the field. Afterwards the stream is empty.
    void CloseEngineStream();
    // The cursor closed the engine stream itself: the stream is left empty.
    void ForgetEngineStream() { engine_ = nullptr; }
    TQUVLocalBLOBStream* EngineStream() const { return engine_; }

    db::TField& Field;

private:
    TQUVBlobStreamDataSet* dataSet_ = nullptr;
    TQUVLocalBLOBStream* engine_ = nullptr;
};
