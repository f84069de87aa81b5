#include "SQLWork.h"

#include <cmath>
#include <string>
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
        std::vector<std::int32_t> deptOfCode(bench::RowCount);
        std::vector<double> amountOfCode(bench::RowCount);
        for (std::int32_t i = 1; i <= bench::RowCount; ++i) {
            const bench::TRow row = bench::MakeRow(i);
            codeOfId[static_cast<std::size_t>(i)] = row.Code;
            deptOfCode[static_cast<std::size_t>(row.Code)] = DeptOf(i);
            amountOfCode[static_cast<std::size_t>(row.Code)] = row.Amount;
            if (row.Name.find("77") != std::string::npos) ++e.Like.Rows;
            if (DeptOf(i) < DeptCount) ++e.Join.Count;
            e.Groups.Total += row.Amount;
            const bool hasDept = DeptOf(i) < DeptCount;
            if (DeptOf(i) < SubqueryDeptLimit) ++e.InSubquery.Rows;
            if (row.Code < SubqueryCodeLimit) {
                if (hasDept) ++e.ExistsSubquery.Rows;
                ++e.ScalarSubquery.Rows;
                if (hasDept) ++e.ScalarSubquery.Count;
            }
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
        for (std::int32_t r = 0; r < GroupRangeCount; ++r) {
            std::vector<bool> seen(DeptSpread);
            for (std::int32_t code = bench::RangeStart(r); code < bench::RangeStart(r) + bench::RangeWidth; ++code) {
                const auto c = static_cast<std::size_t>(code);
                if (!seen[static_cast<std::size_t>(deptOfCode[c])]) ++e.GroupRanges.Rows;
                seen[static_cast<std::size_t>(deptOfCode[c])] = true;
                ++e.GroupRanges.Count;
                e.GroupRanges.Total += amountOfCode[c];
            }
        }
        // Each row of J1 follows the chain to one row of the last table.
        for (std::int32_t a = 1; a <= JoinRowCount; ++a) {
            std::int32_t key = a;
            for (std::int32_t table = 2; table <= JoinTableCount; ++table) {
                std::int32_t next = 1;
                while (JoinB(table, next) != key) ++next;
                key = next;
            }
            ++e.Chain.Rows;
            e.Chain.Count += key;
        }
        return e;
    }();
    return expected;
}

std::string CreateJoinTable(std::int32_t table) {
    const std::string k = std::to_string(table);
    return "CREATE TABLE J" + k + " (A" + k + " INTEGER, B" + k + " INTEGER, X" + k + " VARCHAR(20), PRIMARY KEY (A" +
           k + "))";
}

std::string InsertJoinRows(std::int32_t table) {
    const std::string k = std::to_string(table);
    std::string sql = "INSERT INTO J" + k + " (A" + k + ", B" + k + ", X" + k + ") VALUES ";
    for (std::int32_t a = 1; a <= JoinRowCount; ++a)
        sql += (a > 1 ? ", (" : "(") + std::to_string(a) + ", " + std::to_string(JoinB(table, a)) + ", 'J" + k +
               " row " + std::to_string(a) + "')";
    return sql;
}

std::string ChainJoinSelect(bool scattered) {
    std::vector<std::int32_t> from;
    for (std::int32_t table = 1; table <= JoinTableCount; ++table)
        if (!scattered || table % 2 == 1) from.push_back(table);
    if (scattered)
        for (std::int32_t table = 2; table <= JoinTableCount; table += 2) from.push_back(table);
    const std::string last = std::to_string(JoinTableCount);
    std::string sql = "SELECT J1.A1, J" + last + ".A" + last + " FROM ";
    for (std::size_t i = 0; i < from.size(); ++i) sql += (i ? ", J" : "J") + std::to_string(from[i]);
    for (std::int32_t table = 1; table < JoinTableCount; ++table)
        sql += (table == 1 ? " WHERE A" : " AND A") + std::to_string(table) + " = B" + std::to_string(table + 1);
    return sql;
}

std::string ChainJoinByKeySelect() { return ChainJoinSelect(false) + " AND A1 = :a"; }

} // namespace sqlbench
