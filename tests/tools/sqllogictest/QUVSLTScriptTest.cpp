#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "QUVSLTScript.h"

namespace {

using K = TQUVSLTRecordKind;
using S = TQUVSLTSortMode;

TEST(SLTScript, ReadsEveryRecordKindWithItsLineAndParts) {
    const std::string text =
        "# a comment\n"                         // 1
        "hash-threshold 8\n"                    // 2
        "\n"                                    // 3
        "statement ok\n"                        // 4
        "CREATE TABLE t (a INTEGER)\n"          // 5
        "\n"                                    // 6
        "\n"                                    // 7
        "skipif mysql # not there\n"            // 8
        "onlyif quv\n"                          // 9
        "statement error\n"                     // 10
        "INSERT INTO t VALUES (1);\n"           // 11
        "  INSERT INTO t VALUES (2)\n"          // 12
        "\n"                                    // 13
        "query ITR rowsort label-7\n"           // 14
        "SELECT a, b, c\n"                      // 15
        "FROM t\n"                              // 16
        "----\n"                                // 17
        "1\n"                                   // 18
        "(empty)\n"                             // 19
        "3 values hashing to 0123\n"            // 20
        "\n"                                    // 21
        "query T\n"                             // 22
        "SELECT b FROM t\n"                     // 23
        "\n"                                    // 24
        "query I valuesort\n"                   // 25
        "SELECT a FROM t\n"                     // 26
        "----\n"                                // 27
        "\n"                                    // 28
        "onlyif sqlite\n"                       // 29
        "halt";                                 // 30, no line end
    const std::vector<TQUVSLTRecord> records = QUVSLTParseScript(text);
    ASSERT_EQ(records.size(), 7u);

    EXPECT_EQ(records[0].Kind, K::HashThreshold);
    EXPECT_EQ(records[0].Line, 2);
    EXPECT_EQ(records[0].Threshold, 8);

    EXPECT_EQ(records[1].Kind, K::Statement);
    EXPECT_EQ(records[1].Line, 4);
    EXPECT_FALSE(records[1].ExpectError);
    EXPECT_EQ(records[1].SQL, "CREATE TABLE t (a INTEGER)");
    EXPECT_TRUE(records[1].Conditions.empty());

    EXPECT_EQ(records[2].Kind, K::Statement);
    EXPECT_EQ(records[2].Line, 10);
    EXPECT_TRUE(records[2].ExpectError);
    EXPECT_EQ(records[2].SQL, "INSERT INTO t VALUES (1);\n  INSERT INTO t VALUES (2)");
    ASSERT_EQ(records[2].Conditions.size(), 2u);
    EXPECT_FALSE(records[2].Conditions[0].OnlyIf);
    EXPECT_EQ(records[2].Conditions[0].Engine, "mysql");
    EXPECT_TRUE(records[2].Conditions[1].OnlyIf);
    EXPECT_EQ(records[2].Conditions[1].Engine, "quv");

    EXPECT_EQ(records[3].Kind, K::Query);
    EXPECT_EQ(records[3].Line, 14);
    EXPECT_EQ(records[3].Types, "ITR");
    EXPECT_EQ(records[3].SortMode, S::RowSort);
    EXPECT_EQ(records[3].Label, "label-7");
    EXPECT_EQ(records[3].SQL, "SELECT a, b, c\nFROM t");
    EXPECT_TRUE(records[3].HasResults);
    EXPECT_EQ(records[3].Expected, (std::vector<std::string>{"1", "(empty)", "3 values hashing to 0123"}));
    EXPECT_EQ(records[3].ExpectedLine, 18);

    // Without "----" a query only has to run; without a sort mode it is nosort.
    EXPECT_EQ(records[4].Kind, K::Query);
    EXPECT_EQ(records[4].SortMode, S::NoSort);
    EXPECT_FALSE(records[4].HasResults);
    EXPECT_EQ(records[4].SQL, "SELECT b FROM t");

    // "----" with nothing after it: the result must be empty.
    EXPECT_EQ(records[5].Kind, K::Query);
    EXPECT_EQ(records[5].SortMode, S::ValueSort);
    EXPECT_TRUE(records[5].HasResults);
    EXPECT_TRUE(records[5].Expected.empty());

    EXPECT_EQ(records[6].Kind, K::Halt);
    EXPECT_EQ(records[6].Line, 30);
    ASSERT_EQ(records[6].Conditions.size(), 1u);
    EXPECT_EQ(records[6].Conditions[0].Engine, "sqlite");
}

TEST(SLTScript, LinesEndingInCarriageReturnAndLineFeed) {
    const std::vector<TQUVSLTRecord> records =
        QUVSLTParseScript("query T nosort\r\nSELECT a\r\nFROM t\r\n----\r\nx\r\n\r\nstatement ok\r\nDROP TABLE t\r\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].SQL, "SELECT a\nFROM t");
    EXPECT_EQ(records[0].Expected, std::vector<std::string>{"x"});
    EXPECT_EQ(records[1].Line, 7);
    EXPECT_EQ(records[1].SQL, "DROP TABLE t");
}

TEST(SLTScript, ARecordThatCannotBeReadSaysWhyAtItsLine) {
    struct TCase {
        std::string Text;
        std::int32_t Line;
        std::string Problem;
    };
    const TCase cases[] = {
        {"\nselect 1\n", 2, "unknown record type 'select'"},
        {"statement\nSELECT 1\n", 1, "statement needs 'ok' or 'error'"},
        {"statement maybe\nSELECT 1\n", 1, "statement needs 'ok' or 'error'"},
        {"statement ok\n", 1, "the record has no SQL text"},
        {"query I\n----\n1\n", 1, "the record has no SQL text"},
        {"query\nSELECT 1\n", 1, "query needs its column types"},
        {"query IX nosort\nSELECT 1\n", 1, "unknown column type 'X' (I, R or T)"},
        {"query i nosort\nSELECT 1\n", 1, "unknown column type 'i' (I, R or T)"},
        {"query I random\nSELECT 1\n", 1, "unknown sort mode 'random'"},
        {"query I nosort a b\nSELECT 1\n", 1, "unexpected 'b' after the label"},
        {"hash-threshold\n", 1, "hash-threshold needs a whole number"},
        {"hash-threshold -1\n", 1, "hash-threshold needs a whole number"},
        {"hash-threshold 99999999999999999999\n", 1, "hash-threshold needs a whole number"},
        {"halt now\n", 1, "halt takes no arguments"},
        {"skipif\nstatement ok\nSELECT 1\n", 1, "skipif needs an engine name"},
        {"onlyif quv\n", 1, "the record has no command after its conditions"},
        {"skipif a\nonlyif b\n# nothing more\n", 2, "the record has no command after its conditions"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::vector<TQUVSLTRecord> records = QUVSLTParseScript(c.Text);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Kind, K::Invalid);
        EXPECT_EQ(records[0].Line, c.Line);
        EXPECT_EQ(records[0].Problem, c.Problem);
    }
}

TEST(SLTScript, ConditionsStayWithARecordThatCannotBeRead) {
    // So that a record written for another engine's runner can be skipped.
    const std::vector<TQUVSLTRecord> records = QUVSLTParseScript("onlyif other\nloop 10\nSELECT 1\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Kind, K::Invalid);
    ASSERT_EQ(records[0].Conditions.size(), 1u);
    EXPECT_EQ(records[0].Conditions[0].Engine, "other");
}

TEST(SLTScript, AnyTextParsesWithoutFault) {
    // Pieces of records, blank lines and stray bytes in random order: every
    // record the parser makes lies within the text.
    const std::vector<std::string> pieces = {
        "statement ok\n", "statement error\n", "query ITR rowsort x\n", "query \n", "----\n", "\n", "\r\n",
        "halt\n",         "hash-threshold 3\n", "skipif a\n",         "onlyif\n",  "#\n",   "SELECT 1\n",
        "1\n",            std::string("\0\xff\n", 3), " \t \n",        "query I",   "----",
    };
    std::mt19937 random(36);
    for (int run = 0; run < 2000; ++run) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        std::int32_t lines = 1;
        for (char c : text) lines += c == '\n';
        for (const TQUVSLTRecord& record : QUVSLTParseScript(text)) {
            EXPECT_GE(record.Line, 1);
            EXPECT_LE(record.Line, lines);
            if (record.Kind == K::Invalid) {
                EXPECT_FALSE(record.Problem.empty());
            }
            if (record.Kind == K::Statement || record.Kind == K::Query) {
                EXPECT_FALSE(record.SQL.empty());
            }
        }
    }
}

}  // namespace
