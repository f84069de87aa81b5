// Progress of long work on files from outside (packages, update files,
// exports of documents, backups): what is done of the whole, counted here,
// and a Cancel the user may press. The display belongs to the windows
// (app/shell); the work reports to this interface and never waits on it.
#pragma once

#include "RtlExcept.h"

#include <QString>

#include <cstdint>

enum class TProgressUnit { Rows, Bytes };

class TWorkProgress {
public:
    virtual ~TWorkProgress() = default;
    // A stage begins (or the next one of the same work): what it does, in the
    // user's words, and its whole.
    virtual void Begin(const QString& what, std::int64_t whole, TProgressUnit unit) = 0;
    // So much of the stage's whole is done; false once the user asked to cancel.
    virtual bool Advance(std::int64_t done) = 0;
    // The work ended, however it ended.
    virtual void End() = 0;
};

// No display: never cancels.
TWorkProgress& NoProgress();

// How long work ends.
enum class TWorkResult { Done, Cancelled };

// The user cancelled: raised through the work so that every guard on the
// way out undoes what it began; the routine that began the work turns it
// into TWorkResult::Cancelled.
class EWorkCancelled : public rtl::Exception {
public:
    EWorkCancelled() : rtl::Exception("The work was cancelled.") {}
};

// The count of one piece of work on a display: stages begun in turn, End
// when it goes. Add and Set raise EWorkCancelled once the user cancelled.
class TProgressCount {
public:
    explicit TProgressCount(TWorkProgress& progress) : progress_(progress) {}
    ~TProgressCount() { progress_.End(); }
    TProgressCount(const TProgressCount&) = delete;
    TProgressCount& operator=(const TProgressCount&) = delete;

    void Stage(const QString& what, std::int64_t whole, TProgressUnit unit = TProgressUnit::Rows);
    // `count` more of the stage's whole done.
    void Add(std::int64_t count = 1) { Set(done_ + count); }
    void Set(std::int64_t done);
    // Set without raising (for a callback inside the engine): false once
    // the user cancelled.
    bool Report(std::int64_t done);
    std::int64_t Done() const { return done_; }

private:
    TWorkProgress& progress_;
    std::int64_t done_ = 0;
};
