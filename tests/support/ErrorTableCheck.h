// Checks every native error table that joined the lookup in this test
// program: each code once across all of them, each row with a text and a kind.
#pragma once

#include <gtest/gtest.h>

#include <set>

#include "QUVErrors.h"

inline void CheckJoinedErrorTables(std::size_t expectedTables) {
    std::set<std::int32_t> codes;
    std::size_t rows = 0;
    ASSERT_EQ(expectedTables, QUVErrorTables().size());
    for (const auto& table : QUVErrorTables()) {
        for (const TQUVError& e : table) {
            ++rows;
            EXPECT_TRUE(codes.insert(e.Code).second) << "code " << e.Code << " stands twice";
            EXPECT_FALSE(e.Format.empty()) << e.Code;
            EXPECT_NE(TQUVErrorKind::Unclassified, e.Kind) << e.Code;
            EXPECT_TRUE((e.Code >= 10000 && e.Code < 11000) || (e.Code >= 20000 && e.Code < 21000) ||
                        (e.Code >= 30000 && e.Code < 31000))
                << e.Code;
        }
    }
    EXPECT_EQ(rows, codes.size());
}
