/*
 * Pins the constant tables to fixed positions: page type names are looked up by index, and a
 * reserved word's id is its index in the word table, so inserting or reordering entries breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "QUVConst.h"

TEST(QUVConst, PageTypeNames) {
    EXPECT_EQ("Unknown Page", QUVPageTypeNames[0]);
    EXPECT_EQ("FileSystemDirectory Page", QUVPageTypeNames[4]);
    EXPECT_EQ("TableMostUpdated Page", QUVPageTypeNames[9]);
    EXPECT_EQ("TableIndex Page", QUVPageTypeNames[12]);
}

TEST(QUVConst, ReservedWordIds) {
    // A duplicate would shrink the set below 292. Valid ids run from 0 to 291, so 292 cannot
    // collide with a word.
    const std::set<std::string_view> distinct(std::begin(QUVReservedWords), std::end(QUVReservedWords));
    EXPECT_EQ(292u, distinct.size());
    EXPECT_EQ(292, QUVAnyReservedWordId);

    // Lookup ignores case but needs the whole word: "select " with its blank gives -1.
    const struct {
        const char* word;
        std::int32_t id;
    } cases[] = {
        {"ABSOLUTE", 0},   {"CHAR_LENGTH", 28}, {"CHARACTER_LENGTH", 29}, {"END-EXEC", 74}, {"MEMORY", 128},
        {"MINUS", 130},    {"TOP", 202},        {"ZONE", 229},            {"PASSWORD", 230}, {"NOCASE", 238},
        {"TOSTRING", 246}, {"AUTOINC", 262},    {"sqrt", 282},            {"Sqrt", 282},     {"HALFEVEN", 283},
        {"RNDUP", 291},    {"LIMIT", -1},       {"END", 73},              {"EXEC", 78},      {"", -1},
        {"select ", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.id, QUVReservedWordId(c.word)) << c.word;
    for (std::int32_t id = 0; id < QUVReservedWordCount; ++id) EXPECT_EQ(id, QUVReservedWordId(QUVReservedWords[id]));
}
