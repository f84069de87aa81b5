// The engine's dataset: filters, FindFirst and its sisters, Locate and
// Lookup through the cursor, and the cursor operations of the SQL layer
// (filter expressions, index changes, projections).
#include <exception>
#include <utility>

#include "DBText.h"
#include "QUVCursor.h"
#include "QUVDataSet.h"
#include "QUVDatabase.h"
#include "QUVGuards.h"
#include "QUVLocalEngine.h"
#include "QUVRelationalAlgebra.h"
#include "QUVSQLErrors.h"

// ---- filters ---------------------------------------------------------------------------

void TQUVDataSet::ApplyCursorFilter() {
    // The filter text and the handler are set separately, so both can be in force at once. The
    // last argument to SetFilter is the reverse of foNoPartialCompare: with options 0 the call
    // passes false for case-insensitive and true for partial compare.
    TQUVCursor& cursor = CheckedCursor(QUVErrNilApplyFilter.Code);
    if (!Filter().empty())
        cursor.SetFilter(Filter(), (FilterOptions() & db::foCaseInsensitive) != 0,
                         (FilterOptions() & db::foNoPartialCompare) == 0);
    else
        cursor.ClearFilter();
    // The lambda looks the handler up through AcceptFilterRecord at call time. Replacing one
    // handler with another therefore needs no new callback, and SetOnFilterRecord relies on that.
    if (HasFilterHandler())
        cursor.FilterCallback = [this](TQUVCursor& c) { return AcceptFilterRecord(c.CurrentRecord); };
    else
        cursor.FilterCallback = nullptr;
    // Last, once text and callback are both settled: verdicts reached under the former condition
    // must not answer for the new one.
    cursor.InvalidateFilterBitmap();
}

void TQUVDataSet::RemoveCursorFilter() {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilRemoveFilter.Code);
    cursor.ClearFilter();
    // Without the filter the handler judges nothing either.
    cursor.FilterCallback = nullptr;
    cursor.InvalidateFilterBitmap();
}

// Lets the program's handler judge one record. The handler reads the dataset's fields, so for the
// length of the call the dataset is in dsFilter state with filterBuffer_ on the record under test.
// The former buffer is put back, not cleared, because a running LocateInCursor has its own buffer
// there.
bool TQUVDataSet::AcceptFilterRecord(db::TRecordBuffer buffer) {
    if (!HasFilterHandler()) return true;
    db::TDataSetState saved;
    SetTempState(db::dsFilter, saved);
    const db::TRecordBuffer savedBuffer = std::exchange(filterBuffer_, buffer);
    // A handler that leaves the flag alone accepts the record. If the handler throws and
    // InternalHandleException returns normally, whatever the flag held at that moment is the
    // verdict.
    bool accept = true;
    try {
        OnFilterRecord()(*this, accept);
    } catch (...) {
        try {
            // May itself throw. That path skips the common restoration below, which is why the
            // inner catch restores buffer and state before passing the exception on.
            InternalHandleException();
        } catch (...) {
            filterBuffer_ = savedBuffer;
            RestoreState(saved);
            throw;
        }
    }
    filterBuffer_ = savedBuffer;
    RestoreState(saved);
    return accept;
}

void TQUVDataSet::SetFiltered(bool value) {
    if (!Active()) {
        db::TDataSet::SetFiltered(value);
        return;
    }
    CheckBrowseMode();
    // Checked before the property changes, so a missing cursor raises with Filtered still at its
    // old value.
    CheckedCursor(QUVErrNilSetFiltered.Code);
    if (value != Filtered()) {
        db::TDataSet::SetFiltered(value);
        try {
            if (value)
                ApplyCursorFilter();
            else
                RemoveCursorFilter();
        } catch (...) {
            // The branch is entered when value differs from Filtered(), so !value is exactly the
            // former setting.
            db::TDataSet::SetFiltered(!value);
            throw;
        }
    }
    // Runs for an unchanged value too: setting Filtered to true twice on an open dataset moves to
    // the first record both times.
    First();
}

void TQUVDataSet::SetFilterText(const std::string& value) { ChangeFilter(value, FilterOptions()); }

void TQUVDataSet::SetFilterOptions(db::TFilterOptions value) { ChangeFilter(Filter(), value); }

// Common path of the two setters above, each of which passes the other property's present value.
// Text and options thus change together and are rolled back together.
void TQUVDataSet::ChangeFilter(const std::string& text, db::TFilterOptions options) {
    if (Active()) {
        CheckBrowseMode();
        CheckedCursor(QUVErrNilChangeFilter.Code);
    }
    // Copies, taken before the base setters overwrite the properties; the catch block below needs
    // them.
    const std::string oldText = Filter();
    const db::TFilterOptions oldOptions = FilterOptions();
    db::TDataSet::SetFilterText(text);
    db::TDataSet::SetFilterOptions(options);
    // On a closed or unfiltered dataset the text is stored without being parsed. A mistake in it
    // surfaces when ApplyCursorFilter next runs, from SetFiltered(true) or from FindRecord.
    if (!Active() || !Filtered()) return;
    try {
        ApplyCursorFilter();
    } catch (...) {
        // A text that does not parse leaves the filter as it was.
        db::TDataSet::SetFilterText(oldText);
        db::TDataSet::SetFilterOptions(oldOptions);
        throw;
    }
    First();
}

void TQUVDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (!Active()) {
        db::TDataSet::SetOnFilterRecord(std::move(handler));
        return;
    }
    TQUVCursor& cursor = CheckedCursor(QUVErrNilSetOnFilterRecord.Code);
    CheckBrowseMode();
    // Must be read before the new handler is moved in. The cursor's callback depends on whether a
    // handler exists, so a change from none to some, or back, has to reach the cursor.
    const bool wasAssigned = HasFilterHandler();
    db::TDataSet::SetOnFilterRecord(std::move(handler));
    if (wasAssigned != HasFilterHandler()) {
        if (Filtered())
            ApplyCursorFilter();
        else
            RemoveCursorFilter();
    } else {
        // Another handler may answer otherwise.
        cursor.InvalidateFilterBitmap();
    }
    if (Filtered()) First();
}

// ---- searching ---------------------------------------------------------------------------

bool TQUVDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    bool found = false;
    TQUVCursor& cursor = CheckedCursor(QUVErrNilFindRecord.Code);
    // Puts the cursor on the dataset's current record, so that a search without restart continues
    // from there. It has to come before CursorPosChanged, which gives up the known position.
    UpdateCursorPos();
    CursorPosChanged();
    // The search obeys the filter even while Filtered is off: the filter is then put on the cursor
    // for this one fetch.
    const bool temporaryFilter = !Filtered();
    if (temporaryFilter) ApplyCursorFilter();
    db::TGetResult result = db::grError;
    {
        // The inner block ends before Resync below, so the buffers around the found record are
        // refilled without the temporary filter. The scratch buffer, guarded later, is freed
        // first.
        const TQUVOnExit removeFilter([&] {
            if (temporaryFilter) RemoveCursorFilter();
        });
        db::TRecordBuffer scratch = AllocRecordBuffer();
        const TQUVOnExit freeScratch([&] { FreeRecordBuffer(scratch); });
        if (goForward) {
            // Restart and direction combine into four searches: begin plus gmNext gives the first
            // match, end plus gmPrior the last, and without restart the next or the prior one.
            if (restart) cursor.SetToBegin();
            result = GetRecord(scratch, db::gmNext, false);
        } else {
            if (restart) cursor.SetToEnd();
            result = GetRecord(scratch, db::gmPrior, false);
        }
    }
    if (result == db::grOK) {
        Resync(db::rmExact | db::rmCenter);
        found = true;
    }
    if (found) DoAfterScroll();
    return found;
}

// Shared search of Locate and Lookup. It moves the cursor and has the record loaded into
// TempBuffer, but leaves the dataset's own buffers alone; Locate then resynchronizes, and Lookup
// reads straight from TempBuffer.
bool TQUVDataSet::LocateInCursor(std::string_view keyFields, const rtl::Variant& keyValues,
                                 db::TLocateOptions options) {
    if (!cursor_) QUVRaiseSQLError(QUVErrLocateClosed);
    CheckBrowseMode();
    CursorPosChanged();
    const std::vector<std::string> names = db::SplitFieldNames(keyFields);
    // An array of variants supplies one value per key field: {7, "x"} becomes the values 7 and
    // "x". Anything else, including an array of another element type, is passed as one single
    // value.
    std::vector<rtl::Variant> values;
    if (keyValues.IsArray() && keyValues.VarType() == (rtl::varArray | rtl::varVariant))
        values = keyValues.Items();
    else
        values.push_back(keyValues);
    db::TDataSetState saved;
    SetTempState(db::dsFilter, saved);
    // CheckBrowseMode has already brought the dataset to browse state, so the guard returns to
    // dsBrowse directly. filterBuffer_, guarded after it, is restored before the state changes
    // back.
    const TQUVOnExit browse([this] { RestoreState(db::dsBrowse); });
    const TQUVRestoreOnExit filterBuffer(filterBuffer_, TempBuffer());
    cursor_->CurrentRecord = TempBuffer();
    return cursor_->Locate(names, values, (options & db::loCaseInsensitive) != 0, (options & db::loPartialKey) != 0);
}

bool TQUVDataSet::Locate(std::string_view keyFields, const rtl::Variant& keyValues, db::TLocateOptions options) {
    DoBeforeScroll();
    // After a miss there is no Resync and no after-scroll event, although the before-scroll event
    // has been raised.
    const bool found = LocateInCursor(keyFields, keyValues, options);
    if (found) {
        Resync(db::rmExact | db::rmCenter);
        DoAfterScroll();
    }
    return found;
}

// Reads values from a matching record without scroll events or Resync. Options 0 mean a
// case-sensitive search for whole values; no match gives Null.
rtl::Variant TQUVDataSet::Lookup(std::string_view keyFields, const rtl::Variant& keyValues,
                                 std::string_view resultFields) {
    if (!LocateInCursor(keyFields, keyValues, 0)) return rtl::Variant::Null();
    db::TDataSetState saved;
    SetTempState(db::dsCalcFields, saved);
    const TQUVOnExit browse([this] { RestoreState(db::dsBrowse); });
    // CalculateFields and FieldValues work on the record LocateInCursor left in TempBuffer. The
    // result is built before the guards put calcBuffer_ and the state back.
    const TQUVRestoreOnExit calc(calcBuffer_, TempBuffer());
    CalculateFields(TempBuffer());
    return FieldValues(resultFields);
}

// ---- operations of the SQL layer --------------------------------------------------------

void TQUVDataSet::SetFilterExpression(TQUVExpression* expression, TQUVAO* op, TQUVCursor* outerCursor) {
    TQUVCursor& cursor = CheckedCursor(QUVErrNilSetFilterExpression.Code);
    cursor.SetFilterExpression(expression, op, outerCursor);
    cursor.InvalidateFilterBitmap();
}

bool TQUVDataSet::HasScanConditions() const { return CheckedCursor(QUVErrNilScanConditions.Code).SortFieldCount > 0; }

void TQUVDataSet::ChangeCurrentIndex(const std::string& indexName) {
    // The order matters: the range belongs to the old index and must go before the switch, while
    // the field map describes the new index and is built after it.
    ClearCurrentRange();
    CursorPosChanged();
    TQUVCursor& cursor = *cursor_;
    cursor.SetIndexName(indexName);
    cursor.InvalidateFilterBitmap();
    BuildIndexFieldMap();
}

// Gives the dataset a new set of columns by closing and reopening it on the same cursor. Ownership
// is parked in a local meanwhile, so that Close does not free the cursor Open is about to use.
void QUVDataSetSetProjection(TQUVDataSet& dataSet, const std::vector<std::string>& fieldNames,
                             const std::vector<std::string>& aliases) {
    TQUVCursor& cursor = dataSet.CheckedCursor(QUVErrNilProjection.Code);
    cursor.SetProjection(fieldNames, aliases);
    cursor.ProjectionFixed = true;
    // The dataset reopens on its own cursor, which it lends itself meanwhile;
    // it keeps its database through the reopening.
    std::unique_ptr<TQUVCursor> held = std::move(dataSet.ownCursor_);
    cursor.Bof = true;
    cursor.Eof = false;
    dataSet.SetUsageFlag(QUVUsageProjection, true);
    try {
        dataSet.borrowedCursor_ = &cursor;
        dataSet.Close();
        // Set again so that Open finds the cursor whatever Close did with the pointer.
        dataSet.borrowedCursor_ = &cursor;
        dataSet.Open();
    } catch (...) {
        // Kept here because the recovery below may raise and handle exceptions of its own.
        const std::exception_ptr failure = std::current_exception();
        dataSet.borrowedCursor_ = nullptr;
        try {
            dataSet.Close();
            // Frees the projected cursor once Close has stopped using it; Open then runs with
            // neither a borrowed nor an owned cursor and has to obtain a fresh one.
            held.reset();
            dataSet.Open();
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        dataSet.SetUsageFlag(QUVUsageProjection, false);
        std::rethrow_exception(failure);
    }
    if (TQUVDatabase* database = dataSet.Database())
        if (database->Connection()) cursor.Session = database->Connection();
    cursor.ProjectionFixed = false;
    // The loan ends before ownership returns, so the cursor is not both borrowed and owned.
    dataSet.borrowedCursor_ = nullptr;
    dataSet.ownCursor_ = std::move(held);
    dataSet.SetUsageFlag(QUVUsageProjection, false);
}
