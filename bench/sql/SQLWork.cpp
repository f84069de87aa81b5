#include "SQLWork.h"

#include <cmath>
#include <vector>

namespace sqlbench {

bool TSQLResult::operator==(const TSQLResult& other) const {
    // Sums of the same doubles in another order differ in the last bits.
    return Rows == other.Rows && Count == other.Count && std::fabs(Total - other.Total) < 0.5 &&
           Ordered == other.Ordered;
}

const TSQLExpected& Expected() {
    static const TSQLExpected expected = [] {
        TSQLExpected e;
        std::vector<std::int32_t> codeOfId(bench::RowCount + 1);
        for (std::int32_t i = 1; i <= bench::RowCount; ++i) {
            const bench::TRow row = bench::MakeRow(i);
            codeOfId[static_cast<std::size_t>(i)] = row.Code;
            if (row.Name.find("77") != std::string::npos) ++e.Like.Rows;
            if (DeptOf(i) < DeptCount) ++e.Join.Count;
            e.Groups.Total += row.Amount;
        }
        for (std::int32_t k = 0; k < PointSelectCount; ++k) {
            ++e.Points.Rows;
            e.Points.Count += codeOfId[static_cast<std::size_t>(bench::LookupKey(k))];
        }
        e.Ranges.Rows = static_cast<std::int64_t>(bench::RangeCount) * bench::RangeWidth;
        e.Join.Rows = bench::RowCount;
        e.Groups.Rows = DeptSpread;
        e.Groups.Count = bench::RowCount;
        e.Order.Rows = bench::RowCount;
        return e;
    }();
    return expected;
}

} // namespace sqlbench
