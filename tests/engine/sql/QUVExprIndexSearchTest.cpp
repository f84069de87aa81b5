// Index search conditions drawn from filters and Locate expressions on a real
// disk table: which conditions the storage engine's scan gets, that an
// indexed scan reads fewer records than a full one, and that both give the
// same rows.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "EngineError.h"
#include "ExprDiskTable.h"
#include "ExprTestSupport.h"
#include "QUVDiskTableData.h"
#include "QUVScanConditions.h"

namespace {

constexpr std::int32_t SearchIdField = 0, SearchNameField = 1, CodeField = 2, ScoreField = 3;
constexpr std::int32_t RowCount = 240;

// Row i (1 .. RowCount): ID i, Name "Name<i>", Code i mod 8, Score i mod 25
// except every tenth row, whose Score is Null.
std::optional<std::int32_t> ScoreOf(std::int32_t id) {
    return id % 10 == 0 ? std::nullopt : std::optional<std::int32_t>(id % 25);
}

// Answers true and counts how often it is asked: put first in a filter's
// AND list, it counts the records the scan reads and tests.
class TCountingNode : public TQUVExprNode {
public:
    explicit TCountingNode(std::int32_t& count) : count_(count) {}
    TQUVVariant& GetValue() override {
        ++count_;
        Result.SetAsBoolean(true);
        return Result;
    }

private:
    std::int32_t& count_;
};

void CountRecordsTested(TQUVSQLExpression& expression, std::int32_t& count) {
    std::vector<TQUVExprNodePtr> operands;
    operands.push_back(std::make_unique<TCountingNode>(count));
    operands.push_back(expression.ReleaseRoot());
    expression.SetRoot(std::make_unique<TQUVExprNodeBoolean>(QUVOpAnd, std::move(operands)));
    expression.FlattenAndList();
}

class ExprIndexSearch : public TExprDiskTable {
protected:
    ExprIndexSearch() : TExprDiskTable("People") {
        TQUVFieldDefs fields;
        AddField(fields, "ID", adtInteger);
        AddField(fields, "Name", adtString, 12);
        AddField(fields, "Code", adtInteger);
        AddField(fields, "Score", adtInteger);
        TQUVIndexDefs indexes;
        AddIndex(indexes, "ByID", "ID", true);
        indexes.AddIndexDef();
        TQUVIndexDef& byName = indexes.GetIndexDef(1);
        byName.Name = "ByName";
        byName.SetColumnsFromLists({"Name"}, {""}, {"NO_CASE"});
        TQUVIndexDef& byCodeScore = indexes.AddIndexDef();
        byCodeScore.Name = "ByCodeScore";
        byCodeScore.SetColumnsFromLists({"Code", "Score"}, {"", ""}, {"", ""});
        TQUVIndexDef& byScore = indexes.AddIndexDef();
        byScore.Name = "ByScoreDesc";
        byScore.SetColumnsFromLists({"Score"}, {"DESC"}, {""});
        CreateTable(fields, indexes);
        for (std::int32_t id = 1; id <= RowCount; ++id) {
            Cursor.BeginInsert();
            Cursor.SetInt(SearchIdField, id);
            Cursor.SetText(SearchNameField, "Name" + std::to_string(id));
            Cursor.SetInt(CodeField, id % 8);
            Cursor.SetInt(ScoreField, ScoreOf(id));
            Cursor.PostRecord(true);
            EXPECT_EQ(0, Cursor.LastResult);
        }
    }

    std::unique_ptr<TQUVSQLExpression> Filter(const std::string& text, bool partial = false,
                                              bool caseInsensitive = false) {
        auto filter = std::make_unique<TQUVSQLExpression>();
        filter->ParseFilter(&Cursor, text, partial, caseInsensitive);
        return filter;
    }

    // The index conditions the scan draws from the expression, each as
    // index:kind:key columns:nodes keying it.
    std::vector<std::string> Conditions(TQUVSQLExpression& expression) {
        TQUVScanSearchConditionArray conditions;
        conditions.AddNode(&expression);
        conditions.AssignIndexes(Cursor.IndexDefs, Cursor.Session->SessionId);
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < conditions.Count(); ++i) {
            const TQUVScanSearchCondition& c = conditions[i];
            if (c.Expression) continue;
            const auto* index = dynamic_cast<const TQUVIndexDef*>(Cursor.IndexDefs.GetByObjectId(c.IndexID));
            out.push_back((index ? index->Name : "?") + ":" + std::to_string(c.Operator) + ":" +
                          std::to_string(c.KeyFieldCount) + ":" + std::to_string(c.Nodes.size()));
            EXPECT_TRUE(c.FromFilter);
        }
        return out;
    }

    // The ids the cursor reads with the filter; `tested` counts the records
    // the scan tested.
    std::vector<std::int32_t> Ids(TQUVSQLExpression& filter, std::int32_t& tested) {
        tested = 0;
        CountRecordsTested(filter, tested);
        const std::int32_t operands = filter.Root()->ChildCount();
        std::vector<std::int32_t> ids = TExprDiskTable::Ids(filter);
        // The nodes the index answered are back in the filter.
        EXPECT_EQ(operands, filter.Root()->ChildCount());
        return ids;
    }

    // The id of the record the table data locates from the first record on; none when none is found.
    std::optional<std::int32_t> Located(TQUVSQLExpression& expression, std::int32_t& tested) {
        tested = 0;
        CountRecordsTested(expression, tested);
        expression.BindToCursor(&Cursor, nullptr, nullptr);
        Cursor.SetToBegin();
        if (!Cursor.Table->LocateRecord(Cursor, &expression)) return std::nullopt;
        EXPECT_EQ(QUVRecordFound, Cursor.GetRecord(QUVNavigateCurrent));
        return Cursor.Int(SearchIdField);
    }

};

using TStrings = std::vector<std::string>;

TEST_F(ExprIndexSearch, ComparisonsAndNullTestsBecomeConditionsOnTheIndexesTheyCanUse) {
    struct TCase {
        std::string Filter;
        TStrings Conditions;
        bool CaseInsensitive = false;
    };
    const TCase cases[] = {
        {"ID = 5", {"ByID:1:1:1"}},
        {"ID > 5", {"ByID:3:1:1"}},
        {"ID >= 5", {"ByID:5:1:1"}},
        // The value on the left: 5 < ID is ID > 5.
        {"5 < ID", {"ByID:3:1:1"}},
        {"5 >= ID", {"ByID:4:1:1"}},
        {"ID < 5", {"ByID:2:1:1"}},
        {"ID <= 5", {"ByID:4:1:1"}},
        {"ID <> 5", {}},
        {"ID = 2.0", {"ByID:1:1:1"}},
        {"ID = 2.5", {}},
        {"ID = 'x'", {}},
        {"ID = NULL", {"ByID:1:1:1"}},  // Null equals Null here
        {"ID + 0 = 5", {}},
        {"ID = 5 OR ID = 6", {}},
        {"NOT (ID = 5)", {}},
        {"ID = Code", {}},
        // Descending: "<" is what follows in index order.
        {"Score < 5", {"ByScoreDesc:3:1:1"}},
        {"Score > 5", {"ByScoreDesc:2:1:1"}},
        {"Score <= 5", {"ByScoreDesc:5:1:1"}},
        {"Score >= 5", {"ByScoreDesc:4:1:1"}},
        {"Score IS NULL", {"ByScoreDesc:1:1:1"}},
        {"Score IS NOT NULL", {"ByScoreDesc:2:1:1"}},
        {"Code IS NOT NULL", {"ByCodeScore:3:1:1"}},
        // Further columns of an index take only equalities.
        {"Code = 3 AND Score = 7", {"ByCodeScore:1:2:2", "ByScoreDesc:1:1:1"}},
        {"Score = 7 AND Code = 3", {"ByScoreDesc:1:1:1", "ByCodeScore:1:2:2"}},
        {"Code = 3 AND Score IS NULL", {"ByCodeScore:1:2:2", "ByScoreDesc:1:1:1"}},
        {"Code = 3 AND Score IS NOT NULL", {"ByCodeScore:1:1:1", "ByScoreDesc:2:1:1"}},
        {"Code > 3 AND Score = 7", {"ByCodeScore:3:1:1", "ByScoreDesc:1:1:1"}},
        {"Code = 3 AND Score > 7", {"ByCodeScore:1:1:1", "ByScoreDesc:2:1:1"}},
        // Text: the comparison's case must be the index's, and the text shorter than the field.
        {"Name = 'Name7'", {}},
        {"Name = 'Name7'", {"ByName:1:1:1"}, true},
        {"Name > 'Name7'", {"ByName:3:1:1"}, true},
        {"Name = 'Name12345678'", {}, true},
        {"Name = 'Name1234567'", {"ByName:1:1:1"}, true},
        {"Name LIKE 'Name1%'", {}, true},
    };
    for (const TCase& c : cases) {
        const auto filter = Filter(c.Filter, false, c.CaseInsensitive);
        EXPECT_EQ(c.Conditions, Conditions(*filter)) << c.Filter;
    }
    // A partial comparison never uses an index.
    const auto partial = Filter("Name = 'Name1*'", true, true);
    EXPECT_EQ(TStrings{}, Conditions(*partial));
}

TEST_F(ExprIndexSearch, ChosenConditionsTakeOutOfTheFilterExactlyTheNodesTheirKeyRangeAnswers) {
    // The conditions on one index chosen (the first two), the operands the
    // filter keeps while the scan runs. Null entries lie in the range of a
    // null-aware "<" or "<=" (before every value in ascending order, after
    // it in descending order) and fail it, so such a node leaves the filter
    // only beside a chosen bound that rejects Null.
    struct TCase {
        std::string Filter;
        std::string Index;
        std::int32_t Kept;
    };
    const TCase cases[] = {
        {"ID >= 3 AND ID <= 5", "ByID", 0},
        {"ID <= 5 AND ID > 3", "ByID", 0},
        {"ID = 4 AND ID < 5", "ByID", 0},
        {"ID <= 5", "ByID", 1},
        {"ID < 5 AND ID <= 7", "ByID", 2},
        {"Score >= 2 AND Score < 5", "ByScoreDesc", 0},
        {"Score IS NOT NULL AND Score < 5", "ByScoreDesc", 1},
        {"Score IS NULL AND Score <= 5", "ByScoreDesc", 1},
        {"Code >= 3 AND Score <= 5", "ByScoreDesc", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        const auto filter = Filter(c.Filter);
        TQUVScanSearchConditionArray conditions;
        conditions.AddNode(filter.get());
        conditions.AssignIndexes(Cursor.IndexDefs, Cursor.Session->SessionId);
        std::vector<std::int32_t> chosen;
        for (std::int32_t i = 0; i < conditions.Count(); ++i) {
            const auto* index = dynamic_cast<const TQUVIndexDef*>(Cursor.IndexDefs.GetByObjectId(conditions[i].IndexID));
            if (!conditions[i].Expression && index && index->Name == c.Index) chosen.push_back(i);
        }
        ASSERT_FALSE(chosen.empty());
        const std::int32_t p = chosen[0], q = chosen.size() > 1 ? chosen[1] : -1;
        const std::int32_t operands = filter->Root()->ChildCount();
        conditions.DetachScanNodes(p, q);
        const TQUVExprNode* root = filter->Root();
        const std::int32_t kept = !root ? 0 : dynamic_cast<const TQUVExprNodeBoolean*>(root) ? root->ChildCount() : 1;
        conditions.AttachScanNodes(p, q);
        EXPECT_EQ(c.Kept, kept);
        EXPECT_EQ(operands, filter->Root()->ChildCount());
    }
}

TEST_F(ExprIndexSearch, UpperOrLowerOfAFieldUsesACaseInsensitiveIndexForAConstantInThatCase) {
    // UPPER(Name) = 'NAME7' and its kin, built as the parser builds them.
    auto build = [&](std::uint8_t caseFunction, const std::string& text) {
        auto filter = Filter("Name = '" + text + "'");
        TQUVExprNode& comparison = *filter->Root();
        std::vector<TQUVExprNodePtr> operand;
        operand.push_back(comparison.ReleaseChild(0));
        comparison.Children.insert(comparison.Children.begin(),
                                   std::make_unique<TQUVExprNodeStringFunction>(caseFunction, std::move(operand)));
        return filter;
    };
    const auto upper = build(QUVOpUpper, "NAME7");
    EXPECT_FALSE(upper->Root()->CaseInsensitive);
    EXPECT_EQ(TStrings{"ByName:1:1:1"}, Conditions(*upper));
    EXPECT_TRUE(upper->Root()->CaseInsensitive);
    EXPECT_EQ(TStrings{"ByName:1:1:1"}, Conditions(*build(QUVOpLower, "name7")));
    EXPECT_EQ(TStrings{}, Conditions(*build(QUVOpUpper, "Name7")));
    EXPECT_EQ(TStrings{}, Conditions(*build(QUVOpLower, "NAME7")));
}

TEST_F(ExprIndexSearch, ATemporaryIndexServesOnlyItsOwnSession) {
    const auto filter = Filter("Code = 3");
    TQUVIndexDefs indexes;
    TQUVIndexDef& temporary = indexes.AddIndexDef();
    temporary.SetColumnsFromLists({"Code"}, {""}, {""});
    temporary.Temporary = 255;
    temporary.SessionId = 4;
    TQUVExprNode& comparison = *filter->Root();
    EXPECT_TRUE(comparison.CanUseIndexColumn(0, QUVConditionNone, 4, temporary));
    EXPECT_FALSE(comparison.CanUseIndexColumn(0, QUVConditionNone, 5, temporary));
    temporary.Temporary = 0;
    EXPECT_TRUE(comparison.CanUseIndexColumn(0, QUVConditionNone, 5, temporary));
}

TEST_F(ExprIndexSearch, AnIndexedFilterReadsFewerRecordsAndFindsWhatAFullScanFinds) {
    struct TCase {
        std::string Indexed;
        std::string Unindexed;  // the same condition in a form no index serves
        std::function<bool(std::int32_t)> Holds;
        bool CaseInsensitive = false;
    };
    auto score = [](std::int32_t id) { return ScoreOf(id); };
    const TCase cases[] = {
        {"ID = 150", "ID + 0 = 150", [](std::int32_t id) { return id == 150; }},
        {"ID > 230", "ID + 0 > 230", [](std::int32_t id) { return id > 230; }},
        {"ID < 6", "ID + 0 < 6", [](std::int32_t id) { return id < 6; }},
        {"Code = 3 AND Score = 3", "Code + 0 = 3 AND Score + 0 = 3",
         [&](std::int32_t id) { return id % 8 == 3 && score(id) == 3; }},
        // Rows whose Score is Null sit before 3 in the index; the filter drops them.
        {"Score < 3", "Score + 0 < 3", [&](std::int32_t id) { return score(id) && *score(id) < 3; }},
        {"Score >= 23", "Score + 0 >= 23", [&](std::int32_t id) { return score(id) && *score(id) >= 23; }},
        {"Score >= 1 AND Score <= 2", "Score + 0 >= 1 AND Score + 0 <= 2",
         [&](std::int32_t id) { return score(id) && *score(id) >= 1 && *score(id) <= 2; }},
        {"ID > 200 AND ID < 204", "ID + 0 > 200 AND ID + 0 < 204", [](std::int32_t id) { return id > 200 && id < 204; }},
        {"Score IS NULL", "Score + 0 IS NULL", [&](std::int32_t id) { return !score(id); }},
        {"Code = 2 AND Score IS NULL", "Code + 0 = 2 AND Score + 0 IS NULL",
         [&](std::int32_t id) { return id % 8 == 2 && !score(id); }},
        {"Name = 'name77'", "Name || '' = 'name77'", [](std::int32_t id) { return id == 77; }, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Indexed);
        std::vector<std::int32_t> expected;
        for (std::int32_t id = 1; id <= RowCount; ++id)
            if (c.Holds(id)) expected.push_back(id);
        ASSERT_FALSE(expected.empty());
        std::int32_t indexedReads = 0, fullReads = 0;
        const auto indexed = Filter(c.Indexed, false, c.CaseInsensitive);
        const auto full = Filter(c.Unindexed, false, c.CaseInsensitive);
        EXPECT_EQ(expected, Ids(*indexed, indexedReads));
        EXPECT_EQ(expected, Ids(*full, fullReads));
        EXPECT_EQ(RowCount, fullReads);
        EXPECT_LT(indexedReads, fullReads / 4);
    }
}

// The types of the constants in the tree, in order.
void ConstantTypes(TQUVExprNode& node, std::vector<QUVBaseDataType>& types) {
    if (TQUVExprNodeConst* constant = node.AsConstant()) types.push_back(constant->Result.DataType());
    for (std::int32_t i = 0; i < node.ChildCount(); ++i) ConstantTypes(node.Child(i), types);
}

TEST_F(ExprIndexSearch, AKeyTakesTheValueAsTheFieldStoresItAndLeavesTheValueAsItWas) {
    // A value of the field's type keys it as it is; one of another type is
    // converted for the key, never in the expression, which compares the
    // records the key finds with the value it was given.
    struct TCase {
        std::string Filter;
        std::function<bool(std::int32_t)> Holds;
    };
    auto score = [](std::int32_t id) { return ScoreOf(id); };
    const TCase cases[] = {
        {"ID = 150", [](std::int32_t id) { return id == 150; }},
        {"ID = 150.0", [](std::int32_t id) { return id == 150; }},
        {"ID >= 238.0", [](std::int32_t id) { return id >= 238; }},
        {"237.0 < ID", [](std::int32_t id) { return id > 237; }},
        {"Code = 3 AND Score = 3.0", [&](std::int32_t id) { return id % 8 == 3 && score(id) == 3; }},
        {"Code = 3.0 AND Score = 3", [&](std::int32_t id) { return id % 8 == 3 && score(id) == 3; }},
        {"ID = NULL", [](std::int32_t) { return false; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter);
        std::vector<std::int32_t> expected;
        for (std::int32_t id = 1; id <= RowCount; ++id)
            if (c.Holds(id)) expected.push_back(id);
        const auto filter = Filter(c.Filter);
        std::vector<QUVBaseDataType> before, after;
        ConstantTypes(*filter->Root(), before);
        ASSERT_FALSE(Conditions(*filter).empty());
        std::int32_t reads = 0;
        // Twice, as a prepared statement runs again with the same expression.
        for (int run = 0; run < 2; ++run) EXPECT_EQ(expected, Ids(*filter, reads));
        EXPECT_LT(reads, RowCount / 4);
        ConstantTypes(*filter->Root(), after);
        EXPECT_EQ(before, after);
    }
}

TEST_F(ExprIndexSearch, LocateAndFieldComparisonsUseTheIndexesOfARealTable) {
    std::int32_t indexedReads = 0, fullReads = 0;
    // Code 7 and Score 24 hold for row 199 alone.
    TQUVSQLExpression locate;
    locate.CreateLocateExpression(&Cursor, "Code;Score", false, false, {std::int32_t(7), std::int32_t(24)});
    EXPECT_EQ(199, Located(locate, indexedReads));
    const auto full = Filter("Code + 0 = 7 AND Score + 0 = 24");
    EXPECT_EQ(199, Located(*full, fullReads));
    EXPECT_EQ(199, fullReads);
    EXPECT_LE(indexedReads, 2);
    // What a lookup then reads from the located record.
    EXPECT_EQ("Name199", Cursor.Text(SearchNameField));

    // Ignoring case on the case-insensitive index, and by prefix (no index).
    locate.CreateLocateExpression(&Cursor, "Name", false, true, {std::string("NAME233")});
    EXPECT_EQ(233, Located(locate, indexedReads));
    EXPECT_LE(indexedReads, 2);
    locate.CreateLocateExpression(&Cursor, "Name", true, true, {std::string("NAME23")});
    EXPECT_EQ(23, Located(locate, fullReads));
    locate.CreateLocateExpression(&Cursor, "ID", false, false, {std::int32_t(999)});
    EXPECT_EQ(std::nullopt, Located(locate, indexedReads));

    // A field comparison takes Null as the smallest value: Score <= 0 finds
    // the rows whose Score is Null or 0, the first of them row 10.
    TQUVSQLExpression comparison;
    TQUVVariant zero;
    zero.SetAsInteger(0);
    comparison.CreateFieldComparison(&Cursor, "Score", zero, QUVOpLessOrEqual);
    EXPECT_EQ(10, Located(comparison, indexedReads));
    comparison.CreateFieldComparison(&Cursor, "Score", zero, QUVOpGreater);
    EXPECT_EQ(1, Located(comparison, indexedReads));
}

TEST_F(ExprIndexSearch, ConditionsNeedABoundFieldAValueAndAnIndexWithColumns) {
    TQUVIndexDefs indexes;
    TQUVIndexDef& noColumns = indexes.AddIndexDef();
    TQUVIndexDef& byId = indexes.AddIndexDef();
    byId.SetColumnsFromLists({"ID"}, {""}, {""});
    TQUVScanSearchConditionArray conditions;
    TQUVSQLExpression expression;
    auto check = [&](TQUVExprNode& node, const TQUVIndexDef& index, std::int32_t code, const std::string& message) {
        ExpectEngineError([&] { node.AddScanCondition(conditions, index, expression); }, code, message);
    };
    TQUVVariant one;
    one.SetAsInteger(1);
    TQUVExprNodeComparison unbound(QUVOpEqual, std::make_unique<TQUVExprNodeField>("", "ID"),
                                   std::make_unique<TQUVExprNodeConst>(one), false, false, true);
    check(unbound, byId, 20054, "Pointer is nil");
    TQUVExprNodeComparison noValue(QUVOpEqual, std::make_unique<TQUVExprNodeField>("", "ID", &Cursor),
                                   std::make_unique<TQUVExprNodeField>("", "Code", &Cursor), false, false, true);
    EXPECT_FALSE(noValue.CanUseIndexColumn(0, QUVConditionNone, 0, byId));
    check(noValue, byId, 20055, "Pointer is nil");
    TQUVExprNodeComparison bound(QUVOpEqual, std::make_unique<TQUVExprNodeField>("", "ID", &Cursor),
                                 std::make_unique<TQUVExprNodeConst>(one), false, false, true);
    check(bound, noColumns, 20057, "Invalid index for search");

    std::vector<TQUVExprNodePtr> field;
    field.push_back(std::make_unique<TQUVExprNodeField>("", "ID"));
    TQUVExprNodeBoolean unboundTest(QUVOpIsNull, std::move(field));
    check(unboundTest, byId, 20254, "Pointer is nil");
    field.clear();
    field.push_back(std::make_unique<TQUVExprNodeField>("", "ID", &Cursor));
    TQUVExprNodeBoolean boundTest(QUVOpIsNull, std::move(field));
    check(boundTest, noColumns, 20255, "Invalid index for search");
    EXPECT_EQ(0, conditions.Count());
}

} // namespace
