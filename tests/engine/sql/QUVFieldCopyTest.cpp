#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DBError.h"
#include "Fields.h"
#include "MemDataSet.h"
#include "QUVFieldCopy.h"

namespace {

using Bytes = rtl::VariantBytes;

// A picture's header: 16-bit 1, 16-bit 0x0100, the count of what follows.
Bytes Graphic(const Bytes& picture) {
    const auto n = static_cast<std::uint32_t>(picture.size());
    Bytes bytes = {1, 0, 0, 1, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    for (std::uint8_t b : picture) bytes.push_back(b);
    return bytes;
}

class FieldCopy : public ::testing::Test {
protected:
    FieldCopy() {
        const std::tuple<const char*, db::TFieldType, std::int32_t> sourceFields[] = {
            {"Big", db::ftLargeint, 0},  {"Int", db::ftInteger, 0}, {"Float", db::ftFloat, 0},
            {"Text", db::ftString, 20},  {"Wide", db::ftWideString, 10}, {"Picture", db::ftBlob, 0},
            {"Header", db::ftBlob, 0},   {"NoHeader", db::ftBlob, 0}, {"Memo", db::ftMemo, 0},
            {"VB", db::ftVarBytes, 4},   {"Null", db::ftInteger, 0},  {"NullBlob", db::ftBlob, 0}};
        for (const auto& [name, type, size] : sourceFields) Source.FieldDefs().Add(name, type, size);
        Source.Open();
        Source.Append();
        F("Big").SetAsLargeInt(5000000000LL);
        F("Int").SetAsInteger(-7);
        F("Float").SetAsFloat(5000000000.25);
        F("Text").SetAsString("6000000000");
        F("Wide").SetAsWideString(u"\u03a9mega");
        F("Picture").SetAsBytes(Graphic({9, 8, 7}));
        F("Header").SetAsBytes(Graphic({}));
        F("NoHeader").SetAsBytes({1, 0, 5, 1, 0, 0, 0, 0});
        F("Memo").SetAsBytes({'h', 0, 'i', 0, 0x3a, 0x26});
        F("VB").SetAsBytes({1, 2, 3});
        Source.Post();

        const std::tuple<const char*, db::TFieldType, std::int32_t> targetFields[] = {
            {"Big", db::ftLargeint, 0}, {"Int", db::ftInteger, 0}, {"Str", db::ftString, 20},
            {"Wide", db::ftWideString, 10}, {"Blob", db::ftBlob, 0}, {"VB", db::ftVarBytes, 4}};
        for (const auto& [name, type, size] : targetFields) Target.FieldDefs().Add(name, type, size);
        Target.Open();
        Target.Append();
    }

    db::TField& F(const char* name) { return Source.FieldByName(name); }
    db::TField& T(const char* name) { return Target.FieldByName(name); }

    testdata::TMemDataSet Source;
    testdata::TMemDataSet Target;
};

TEST_F(FieldCopy, BridgesTheTypesByTheSourceAndTargetKinds) {
    struct TCase {
        const char* From;
        const char* To;
        std::function<void(db::TField&)> Check;
    };
    const TCase cases[] = {
        // 64-bit sources and targets keep all 64 bits.
        {"Big", "Big", [](db::TField& t) { EXPECT_EQ(t.AsLargeInt(), 5000000000LL); }},
        {"Big", "Str", [](db::TField& t) { EXPECT_EQ(t.AsString(), "5000000000"); }},
        {"Int", "Big", [](db::TField& t) { EXPECT_EQ(t.AsLargeInt(), -7); }},
        {"Float", "Big", [](db::TField& t) { EXPECT_EQ(t.AsLargeInt(), 5000000000LL); }},
        {"Text", "Big", [](db::TField& t) { EXPECT_EQ(t.AsLargeInt(), 6000000000LL); }},
        // BLOBs through their streams; a picture loses its header.
        {"Picture", "Blob", [](db::TField& t) { EXPECT_EQ(t.AsBytes(), (Bytes{9, 8, 7})); }},
        {"Header", "Blob", [](db::TField& t) { EXPECT_EQ(t.AsBytes(), Bytes{}); }},
        {"NoHeader", "Blob", [](db::TField& t) { EXPECT_EQ(t.AsBytes(), (Bytes{1, 0, 5, 1, 0, 0, 0, 0})); }},
        // Wide text to and from BLOBs as UTF-16.
        {"Wide", "Blob",
         [](db::TField& t) { EXPECT_EQ(t.AsBytes(), (Bytes{0xa9, 0x03, 'm', 0, 'e', 0, 'g', 0, 'a', 0})); }},
        {"Memo", "Wide", [](db::TField& t) { EXPECT_EQ(t.AsWideString(), u"hi\u263a"); }},
        {"VB", "VB", [](db::TField& t) { EXPECT_EQ(t.AsBytes(), (Bytes{1, 2, 3})); }},
        // Everything else: the fields' own assignment.
        {"Int", "Str", [](db::TField& t) { EXPECT_EQ(t.AsString(), "-7"); }},
        {"Text", "Wide", [](db::TField& t) { EXPECT_EQ(t.AsWideString(), u"6000000000"); }},
        // A Null source gives a Null target, never a zero or an empty BLOB.
        {"Null", "Big", [](db::TField& t) { EXPECT_TRUE(t.IsNull()); }},
        {"Null", "Str", [](db::TField& t) { EXPECT_TRUE(t.IsNull()); }},
        {"NullBlob", "Blob", [](db::TField& t) { EXPECT_TRUE(t.IsNull()); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.From) + " -> " + c.To);
        if (std::string(c.From).rfind("Null", 0) == 0) {
            // The target had a value before.
            T(c.To).SetAsString("1");
        }
        QUVCopyFieldValue(F(c.From), T(c.To));
        c.Check(T(c.To));
    }
}

TEST_F(FieldCopy, VarBytesAreWrittenOnlyWhenTheyDiffer) {
    T("VB").SetAsBytes({1, 2, 3});
    Target.Events.clear();
    QUVCopyFieldValue(F("VB"), T("VB"));
    EXPECT_TRUE(Target.Events.empty()) << "an equal value is left alone";
    T("VB").SetAsBytes({1, 2});
    QUVCopyFieldValue(F("VB"), T("VB"));
    EXPECT_EQ(T("VB").AsBytes(), (Bytes{1, 2, 3}));
}

TEST_F(FieldCopy, TheFieldsOwnErrorsPassUnchanged) {
    EXPECT_THROW(QUVCopyFieldValue(F("Big"), T("Int")), db::EDatabaseError) << "out of the target's range";
    Target.Cancel();
    EXPECT_THROW(QUVCopyFieldValue(F("Int"), T("Int")), db::EDatabaseError);
    EXPECT_THROW(QUVCopyFieldValue(F("Picture"), T("Blob")), db::EDatabaseError);
}

} // namespace
