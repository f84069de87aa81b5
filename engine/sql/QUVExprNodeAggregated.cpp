// Aggregates over the rows of a group.
#include <limits>
#include <set>

#include "QUVExpressions.h"
#include "QUVSQLErrors.h"
#include "RtlExcept.h"

namespace {

// The order of values of one argument, for DISTINCT: case-sensitive, so
// that texts differing in case are distinct values.
struct TValueLess {
    bool operator()(const std::unique_ptr<TQUVVariant>& a, const std::unique_ptr<TQUVVariant>& b) const {
        return a->Compare(*b, false, false, false) == QUVCompareLess;
    }
};

bool IsFloatingOrCurrency(QUVBaseDataType type) {
    return type == bdtSingle || type == bdtFloat || type == bdtExtended || type == bdtCurrency;
}

} // namespace

struct TQUVExprNodeAggregated::TSeen {
    std::set<std::unique_ptr<TQUVVariant>, TValueLess> Values;
};

TQUVExprNodeAggregated::TQUVExprNodeAggregated(std::uint8_t operatorCode, TQUVExprNodePtr argument, bool distinct)
    : TQUVExprNode(operatorCode), Distinct(distinct) {
    if (argument) AddChild(std::move(argument));
}

TQUVExprNodeAggregated::~TQUVExprNodeAggregated() = default;

void TQUVExprNodeAggregated::ResetAggregates() {
    Counter = 0;
    Result.Clear(bdtUnknown);
    RunningSum.Clear(bdtUnknown);
    seen_.reset();
}

bool TQUVExprNodeAggregated::SeenBefore(const TQUVVariant& value) {
    if (!seen_) seen_ = std::make_unique<TSeen>();
    auto copy = std::make_unique<TQUVVariant>();
    copy->Assign(value, true);
    return !seen_->Values.insert(std::move(copy)).second;
}

void TQUVExprNodeAggregated::Accumulate() {
    const bool hasArgument = ChildCount() > 0;
    if (hasArgument) work_.Assign(Child(0).GetValue(), true);
    // A repeated value of a DISTINCT aggregate adds nothing; Nulls are
    // passed over below as for every aggregate.
    if (Distinct && hasArgument && !work_.IsNull() && SeenBefore(work_)) return;
    auto countOne = [this] {
        if (Counter == std::numeric_limits<std::int32_t>::max()) throw rtl::EIntOverflow();
        ++Counter;
    };
    switch (OperatorCode) {
    case QUVOpSum:
        if (work_.IsNull()) break;
        if (!work_.IsNumeric()) QUVRaiseSQLError(QUVErrSumNotNumeric, {"SUM"});
        if (Result.IsNull()) {
            Result.Assign(work_, true);
            // Whole numbers add up as LARGEINT, the type the sum reports.
            if (!IsFloatingOrCurrency(Result.DataType())) Result.ConvertTo(bdtLargeInt);
        } else {
            Result.Add(work_);
        }
        break;
    case QUVOpAvg:
        if (work_.IsNull()) break;
        if (!work_.IsNumeric()) QUVRaiseSQLError(QUVErrAvgNotNumeric, {"AVG"});
        if (RunningSum.IsNull()) {
            RunningSum.Assign(work_, true);
            if (RunningSum.DataType() != bdtFloat) RunningSum.ConvertTo(bdtFloat);
        } else {
            RunningSum.Add(work_);
        }
        countOne();
        break;
    case QUVOpMin:
    case QUVOpMax: {
        if (work_.IsNull()) break;
        const std::uint8_t wanted = OperatorCode == QUVOpMin ? QUVCompareLess : QUVCompareGreater;
        if (Result.IsNull() || work_.Compare(Result, true, true, false) == wanted) Result.Assign(work_, true);
        break;
    }
    case QUVOpCount:
        if (!work_.IsNull()) countOne();
        break;
    case QUVOpCountAll: countOne(); break;
    default: QUVRaiseSQLError(QUVErrAggregateUnknownOperator, {QUVOperatorDisplayName(OperatorCode)});
    }
}

TQUVVariant& TQUVExprNodeAggregated::GetValue() {
    switch (OperatorCode) {
    case QUVOpAvg:
        Result.Clear(bdtFloat);
        if (!RunningSum.IsNull() && Counter > 0) Result.SetAsDouble(RunningSum.GetAsDouble() / Counter);
        break;
    case QUVOpCount:
    case QUVOpCountAll:
        Result.Clear(bdtInteger);
        Result.SetAsInteger(Counter);
        break;
    default: break;
    }
    return Result;
}

QUVAdvancedDataType TQUVExprNodeAggregated::GetDataType() {
    switch (OperatorCode) {
    case QUVOpSum: {
        const QUVAdvancedDataType type = Child(0).GetDataType();
        return type == adtSingle || type == adtFloat || type == adtExtended || type == adtCurrency ? type
                                                                                                    : adtLargeInt;
    }
    case QUVOpAvg: return adtFloat;
    case QUVOpMin:
    case QUVOpMax: return ChildCount() > 0 ? Child(0).GetDataType() : 0;
    default: return adtInteger;
    }
}

std::int32_t TQUVExprNodeAggregated::GetDataSize() {
    if ((OperatorCode == QUVOpMin || OperatorCode == QUVOpMax) && ChildCount() > 0) return Child(0).GetDataSize();
    return TQUVExprNode::GetDataSize();
}
