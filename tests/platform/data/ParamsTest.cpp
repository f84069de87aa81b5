// Parameters: the SQL marker parser, lookups by name and value transfer.
#include <gtest/gtest.h>

#include "DBError.h"
#include "MemDataSet.h"
#include "Params.h"
#include "TestHelpers.h"

using namespace db;

namespace {

TEST(ParseSQL, FindsMarkersOnlyOutsideQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* out;
        const char* names;  // ','-joined, in order of first use
    };
    const Case cases[] = {
        {"SELECT * FROM Staff WHERE StaffABN = :pABN", "SELECT * FROM Staff WHERE StaffABN = ?", "pABN"},
        {"WHERE a = :A AND b = :b2 OR c = :a", "WHERE a = ? AND b = ? OR c = ?", "A,b2"},
        {"WHERE t = '09:00:00 AM' AND f = 'hh:nn'", "WHERE t = '09:00:00 AM' AND f = 'hh:nn'", ""},
        {"SELECT \"a:b\" FROM x WHERE y = :y", "SELECT \"a:b\" FROM x WHERE y = ?", "y"},
        {"SELECT `c:d`, :e", "SELECT `c:d`, ?", "e"},
        {"SELECT 1 -- :notme\nWHERE z = :z", "SELECT 1 -- :notme\nWHERE z = ?", "z"},
        {"SELECT /* :no :no */ :yes", "SELECT /* :no :no */ ?", "yes"},
        {"SELECT a::INTEGER, :p", "SELECT a::INTEGER, ?", "p"},
        {"SELECT ':' || ' : ' || :", "SELECT ':' || ' : ' || :", ""},
        {"WHERE x = 'it''s :not' AND y = :y_1", "WHERE x = 'it''s :not' AND y = ?", "y_1"},
        {"WHERE n = :Name\xe9", "WHERE n = ?", "Name\xe9"},
        {"WHERE q = 'unterminated :x", "WHERE q = 'unterminated :x", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TParams params;
        EXPECT_EQ(c.out, params.ParseSQL(c.sql, true));
        std::string names;
        for (int i = 0; i < params.Count(); ++i) {
            names += (i ? "," : "") + params[i].Name;
            EXPECT_EQ(TParamType::ptInput, params[i].ParamType);
        }
        EXPECT_EQ(c.names, names);
    }
}

TEST(ParseSQL, WithoutCreateOnlyRewritesTheText) {
    TParams params;
    EXPECT_EQ("a = ?", params.ParseSQL("a = :x", false));
    EXPECT_EQ(0, params.Count());
    params.CreateParam(ftInteger, "x", TParamType::ptInput).SetAsInteger(4);
    params.ParseSQL("a = :X AND b = :y", true);  // existing names are kept
    ASSERT_EQ(2, params.Count());
    EXPECT_EQ(4, params[0].AsInteger());
}

TEST(Params, FindByNameAndRaiseForUnknown) {
    TParams params;
    params.ParseSQL("WHERE a = :StaffID", true);
    EXPECT_EQ(&params[0], params.FindParam("staffid"));
    EXPECT_EQ(&params[0], &params.ParamByName("STAFFID"));
    EXPECT_EQ(nullptr, params.FindParam("x"));
    EXPECT_EQ("Parameter 'x' not found", testdata::DatabaseErrorOf([&] { params.ParamByName("x"); }));
}

TEST(Params, TypedSettersBindTypeAndValue) {
    TParam p("p", ftUnknown, TParamType::ptInput);
    EXPECT_FALSE(p.Bound);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ("", p.AsString());
    EXPECT_EQ(0, p.AsInteger());

    struct Case {
        std::function<void(TParam&)> set;
        TFieldType type;
        const char* text;
    };
    const Case cases[] = {
        {[](TParam& q) { q.SetAsString("abc"); }, ftString, "abc"},
        {[](TParam& q) { q.SetAsInteger(-7); }, ftInteger, "-7"},
        {[](TParam& q) { q.SetAsLargeInt(1LL << 40); }, ftLargeint, "1099511627776"},
        {[](TParam& q) { q.SetAsFloat(0.5); }, ftFloat, "0.5"},
        {[](TParam& q) { q.SetAsCurrency(12500); }, ftCurrency, "1.25"},
        {[](TParam& q) { q.SetAsBoolean(true); }, ftBoolean, "True"},
        {[](TParam& q) { q.SetAsDate(45351); }, ftDate, "29/02/2024"},
        {[](TParam& q) { q.SetAsTime(0.5); }, ftTime, "30/12/1899 12:00:00 PM"},
        {[](TParam& q) { q.SetAsMemo("m"); }, ftMemo, "m"},
        {[](TParam& q) { q.SetAsBlob({'h', 'i'}); }, ftBlob, "hi"},
        {[](TParam& q) { q.SetAsWideString(u"w"); }, ftWideString, "w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TParam q("q", ftUnknown, TParamType::ptInput);
        c.set(q);
        EXPECT_TRUE(q.Bound);
        EXPECT_EQ(c.type, q.DataType);
        EXPECT_EQ(c.text, q.AsString());
    }
    p.SetAsString("42");
    EXPECT_EQ(42, p.AsInteger());
    EXPECT_EQ(42.0, p.AsFloat());
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_FALSE(p.Bound);
    EXPECT_EQ(ftString, p.DataType);  // the type stays
}

TEST(Params, AssignValuesTakesMatchingNamesOnly) {
    TParams target, source;
    target.ParseSQL(":a :b", true);
    source.CreateParam(ftInteger, "B", TParamType::ptInput).SetAsInteger(2);
    source.CreateParam(ftString, "c", TParamType::ptInput).SetAsString("x");
    target.AssignValues(source);
    EXPECT_TRUE(target.ParamByName("a").IsNull());
    EXPECT_EQ(2, target.ParamByName("b").AsInteger());
    EXPECT_EQ(ftInteger, target.ParamByName("b").DataType);
    EXPECT_EQ(nullptr, target.FindParam("c"));

    TParams copy;
    copy.Assign(source);
    EXPECT_TRUE(copy.IsEqual(source));
    copy[1].SetAsString("y");
    EXPECT_FALSE(copy.IsEqual(source));
}

TEST(Params, AssignFieldTakesTypeAndValue) {
    testdata::TMemDataSet ds;
    ds.FieldDefs().Add("D", ftDate);
    ds.FieldDefs().Add("N", ftInteger);
    ds.Open();
    ds.Insert();
    ds.FieldByName("D").SetAsDateTime(45351);
    TParam p("x", ftUnknown, TParamType::ptInput);
    p.AssignField(ds.FieldByName("D"));
    EXPECT_EQ(ftDate, p.DataType);
    EXPECT_EQ(45351.0, p.AsDateTime());
    p.AssignField(ds.FieldByName("N"));
    EXPECT_EQ(ftInteger, p.DataType);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ("x", p.Name);
}

} // namespace
