// Checks every native error table that joined the lookup in this test
// program: each code once across all of them (the codes of `twice` in
// exactly two rows, of one kind), each row with a text and a kind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <span>

#include "QUVErrors.h"

inline void CheckJoinedErrorTables(std::size_t expectedTables, std::span<const std::int32_t> twice = {},
                                   std::span<const std::int32_t> kindsDiffer = {},
                                   std::span<const std::int32_t> outsideRanges = {}) {
    std::map<std::int32_t, std::vector<TQUVErrorKind>> kinds;
    ASSERT_EQ(expectedTables, QUVErrorTables().size());
    for (const auto& table : QUVErrorTables()) {
        for (const TQUVError& e : table) {
            kinds[e.Code].push_back(e.Kind);
            EXPECT_FALSE(e.Format.empty()) << e.Code;
            EXPECT_NE(TQUVErrorKind::Unclassified, e.Kind) << e.Code;
            const bool listedOutside =
                std::find(outsideRanges.begin(), outsideRanges.end(), e.Code) != outsideRanges.end();
            EXPECT_TRUE(listedOutside || (e.Code >= 10000 && e.Code < 11000) || (e.Code >= 20000 && e.Code < 21000) ||
                        (e.Code >= 30000 && e.Code < 31000))
                << e.Code;
        }
    }
    for (const auto& [code, rows] : kinds) {
        const bool listed = std::find(twice.begin(), twice.end(), code) != twice.end();
        EXPECT_EQ(listed ? 2u : 1u, rows.size()) << "code " << code;
        const bool ownKinds = std::find(kindsDiffer.begin(), kindsDiffer.end(), code) != kindsDiffer.end();
        EXPECT_EQ(!ownKinds, std::all_of(rows.begin(), rows.end(), [&](TQUVErrorKind k) { return k == rows[0]; }))
            << "code " << code << " has rows of different kinds";
    }
}
