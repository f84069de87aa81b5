/*
 * Supplies a display that ignores everything, and passes a piece of work's counts to its display,
 * turning a refusal into EWorkCancelled.
 */
#include "WorkProgress.h"

namespace {

class TNoProgress final : public TWorkProgress {
public:
    void Begin(const QString&, std::int64_t, TProgressUnit) override {}
    bool Advance(std::int64_t) override { return true; }
    void End() override {}
};

} // namespace

TWorkProgress& NoProgress()
{
    static TNoProgress none;
    return none;
}

void TProgressCount::Stage(const QString& what, std::int64_t whole, TProgressUnit unit)
{
    done_ = 0;
    progress_.Begin(what, whole, unit);
}

void TProgressCount::Set(std::int64_t done)
{
    if (!Report(done))
        throw EWorkCancelled();
}

bool TProgressCount::Report(std::int64_t done)
{
    // Stored before the display answers, so Done includes this step even when it cancels.
    done_ = done;
    return progress_.Advance(done);
}
