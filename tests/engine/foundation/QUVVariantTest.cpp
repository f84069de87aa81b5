#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EngineError.h"
#include "QUVExcept.h"
#include "QUVMemory.h"
#include "QUVStreams.h"
#include "QUVVariant.h"
#include "RtlExcept.h"

namespace {

std::vector<std::uint8_t> Saved(const TQUVVariant& v) {
    TQUVMemoryStream stream;
    v.SaveToStream(stream);
    return std::vector<std::uint8_t>(stream.Buffer(), stream.Buffer() + stream.Size());
}

// Accepts writes until its budget of bytes is spent.
class TBudgetStream : public rtl::TStream {
public:
    explicit TBudgetStream(std::int32_t budget) : budget_(budget) {}
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t count) override {
        const std::int32_t n = std::min(count, budget_);
        budget_ -= n;
        position_ += n;
        return n;
    }
    std::int64_t Seek(std::int64_t, rtl::TSeekOrigin) override { return position_; }
    void SetSize(std::int64_t) override {}

private:
    std::int32_t budget_;
    std::int64_t position_ = 0;
};

} // namespace

TEST(TQUVVariant, NullStateKeepsTypeAndBuffer) {
    TQUVVariant v(bdtInteger);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(bdtInteger, v.DataType());
    EXPECT_EQ(255, v.NullFlag());
    EXPECT_EQ(30016, EngineErrorCode([&] { v.CheckNotNull(); }));

    v.SetAsInteger(5);
    const void* block = v.Data();
    v.SetNull();
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(block, v.Data());
    EXPECT_EQ(4, v.DataSize());
    EXPECT_EQ(std::vector<std::uint8_t>({7, 255}), Saved(v));

    v.Clear(bdtString);
    EXPECT_EQ(nullptr, v.Data());
    EXPECT_EQ(bdtString, v.DataType());
    EXPECT_EQ(0, v.DataSize());
}

TEST(TQUVVariant, EmptyTextLeavesTheValueNull) {
    TQUVVariant v(bdtString);
    v.SetAsString("");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ("", v.GetAsString());
    EXPECT_EQ(u"", v.GetAsWideString());
    EXPECT_EQ(30016, EngineErrorCode([&] { v.GetAsInteger(); }));

    v.SetAsString("x");
    v.SetAsWideString(u"");
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(bdtString, v.DataType());
    v.SetAsString(std::string("\0abc", 4));
    EXPECT_TRUE(v.IsNull());
}

TEST(TQUVVariant, SettersStoreInTheValuesOwnType) {
    TQUVVariant text(bdtString);
    text.SetAsInteger(42);
    EXPECT_EQ(bdtString, text.DataType());
    EXPECT_EQ(3, text.DataSize());
    EXPECT_EQ("42", text.GetAsString());
    EXPECT_EQ(42, text.GetAsInteger());

    TQUVVariant number(bdtInteger);
    EXPECT_EQ(30051, EngineErrorCode([&] { number.SetAsString("abc"); }));
    EXPECT_TRUE(number.IsNull());
    EXPECT_EQ(bdtInteger, number.DataType());

    TQUVVariant small(bdtByte);
    small.SetAsInteger(300);
    EXPECT_EQ(44, small.GetAsByte());

    TQUVVariant untyped;
    untyped.SetAsWord(60000);
    EXPECT_EQ(bdtWord, untyped.DataType());
    EXPECT_EQ(60000, untyped.GetAsCardinal());
}

TEST(TQUVVariant, TypedSettersAndGettersRoundTrip) {
    TQUVVariant v;
    v.SetAsShortInt(-5);
    EXPECT_EQ(-5, v.GetAsShortInt());
    v.Clear(0);
    v.SetAsSmallInt(-300);
    EXPECT_EQ(-300, v.GetAsSmallInt());
    v.Clear(0);
    v.SetAsLargeInt(INT64_MIN);
    EXPECT_EQ(INT64_MIN, v.GetAsLargeInt());
    v.Clear(0);
    v.SetAsCardinal(4000000000u);
    EXPECT_EQ(4000000000u, v.GetAsCardinal());
    EXPECT_EQ(4000000000, v.GetAsLargeInt());
    v.Clear(0);
    v.SetAsSingle(1.5f);
    EXPECT_EQ(1.5f, v.GetAsSingle());
    v.Clear(0);
    v.SetAsExtended(1.0L / 3);
    EXPECT_EQ(10, v.DataSize());
    EXPECT_EQ(1.0L / 3, v.GetAsExtended());
    v.Clear(0);
    v.SetAsBoolean(true);
    std::int16_t stored = 0;
    EXPECT_TRUE(v.GetAsBuffer(&stored, 2));
    EXPECT_EQ(-1, stored);
    EXPECT_TRUE(v.GetAsBoolean());
    EXPECT_EQ(1, v.GetAsSmallInt());
    v.Clear(0);
    v.SetAsCurrency(12.34);
    EXPECT_EQ(bdtCurrency, v.DataType());
    EXPECT_EQ(12.34, v.GetAsCurrency());
    v.Clear(0);
    v.SetAsWideString(u"h\u00E9");
    EXPECT_EQ(6, v.DataSize());
    EXPECT_EQ("h\xE9", v.GetAsString());
    EXPECT_EQ(-1.5, [] {
        TQUVVariant f;
        f.SetAsDouble(-1.5);
        return f.GetAsDouble();
    }());
}

TEST(TQUVVariant, DatesGoThroughTheStoredForms) {
    TQUVVariant v;
    v.SetAsDate(1.75);
    EXPECT_EQ(bdtDate, v.DataType());
    EXPECT_EQ(693595, v.GetAsDateValue());
    EXPECT_EQ(1.0, v.GetAsDate());

    TQUVVariant t;
    t.SetAsTime(0.5);
    EXPECT_EQ(43200000, t.GetAsTimeValue());
    EXPECT_EQ(0.5, t.GetAsTime());

    TQUVVariant ts;
    ts.SetAsDateTime(1.25);
    EXPECT_EQ(693595, ts.GetAsTimeStamp().Date);
    EXPECT_EQ(21600000, ts.GetAsTimeStamp().Time);
    EXPECT_EQ(1.25, ts.GetAsDateTime());
    EXPECT_EQ(693595, ts.GetAsDateValue());
}

TEST(TQUVVariant, SettingReusesOnlyAnOwnedBlock) {
    TQUVVariant v;
    v.SetAsInteger(1);
    const void* block = v.Data();
    v.SetAsInteger(2);
    EXPECT_EQ(block, v.Data());

    TQUVVariant shared;
    shared.Assign(v, false);
    EXPECT_TRUE(shared.DataNotOwned());
    EXPECT_EQ(v.Data(), shared.Data());
    shared.SetAsInteger(9);
    EXPECT_FALSE(shared.DataNotOwned());
    EXPECT_NE(v.Data(), shared.Data());
    EXPECT_EQ(2, v.GetAsInteger());
    EXPECT_EQ(9, shared.GetAsInteger());

    TQUVVariant copy;
    copy.Assign(v, true);
    EXPECT_FALSE(copy.DataNotOwned());
    EXPECT_NE(v.Data(), copy.Data());
    EXPECT_EQ(2, copy.GetAsInteger());
    // A copied value of the size held goes into the owned block, with its type.
    const void* owned = copy.Data();
    TQUVVariant single;
    single.SetAsSingle(1.5f);
    copy.Assign(single, true);
    EXPECT_EQ(owned, copy.Data());
    EXPECT_EQ(single.DataType(), copy.DataType());
    EXPECT_EQ(1.5f, copy.GetAsSingle());
    copy.Assign(v, true);
    EXPECT_EQ(owned, copy.Data());
    EXPECT_EQ(bdtInteger, copy.DataType());
    EXPECT_EQ(2, copy.GetAsInteger());
    EXPECT_EQ(2, v.GetAsInteger());

    // Sharing bytes of its own block would leave the value pointing at freed memory.
    TQUVVariant view;
    view.Assign(shared, false);
    shared.Assign(view, false);
    EXPECT_FALSE(shared.DataNotOwned());
    EXPECT_EQ(9, shared.GetAsInteger());
    copy.SetAsBuffer(copy.Data(), 4, bdtDate, false);
    EXPECT_FALSE(copy.DataNotOwned());
    EXPECT_EQ(2, copy.GetAsDateValue());

    TQUVVariant null(bdtDate);
    copy.Assign(null, true);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(bdtDate, copy.DataType());

    // Texts of the length held and of other lengths; bytes only shared
    // (a record's) are never written into.
    char record[] = "abc";
    TQUVVariant text;
    text.SetAsBuffer(record, 4, bdtString, false);
    for (const char* value : {"xyz", "uvw", "longer", "x", "y", ""}) {
        text.SetAsString(value);
        EXPECT_FALSE(text.DataNotOwned()) << value;
        EXPECT_EQ(value, text.GetAsString());
        EXPECT_EQ(*value ? std::strlen(value) + 1 : 0u, std::size_t(text.IsNull() ? 0 : text.DataSize())) << value;
        EXPECT_STREQ("abc", record);
    }
    EXPECT_TRUE(text.IsNull());
}

TEST(TQUVVariant, StringLengthAndBufferCopies) {
    TQUVVariant ansi, wide, null(bdtString), number;
    ansi.SetAsString("abc");
    wide.SetAsWideString(u"abc");
    number.SetAsInteger(7);
    EXPECT_EQ(3, ansi.GetStringLength());
    EXPECT_EQ(4, ansi.DataSize());
    EXPECT_EQ(3, wide.GetStringLength());
    EXPECT_EQ(8, wide.DataSize());
    EXPECT_EQ(-1, null.GetStringLength());
    EXPECT_EQ(-1, number.GetStringLength());

    char out[8] = {};
    EXPECT_FALSE(null.GetAsBuffer(out, -1));
    EXPECT_TRUE(ansi.GetAsBuffer(out, 4));
    EXPECT_STREQ("abc", out);
    EXPECT_EQ(20056, EngineErrorCode([&] { ansi.GetAsBuffer(out, 3); }));

    TQUVVariant one;
    one.SetAsString("x");
    EXPECT_EQ(20056, EngineErrorCode([&] { one.GetAsBuffer(out, 1); }));
    TQUVVariant empty;
    empty.SetAsBuffer("", 1, bdtString, true);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_FALSE(empty.GetAsBuffer(out, -1));
}

TEST(TQUVVariant, SetAsBufferChecksTheFormBeforeTakingIt) {
    const std::int32_t four = 4;
    const char16_t wideText[] = u"ab";
    const struct {
        const char* name;
        const void* buffer;
        std::int32_t size;
        QUVBaseDataType type;
    } refused[] = {
        {"integer of 3 bytes", &four, 3, bdtInteger},
        {"integer of 8 bytes", &four, 8, bdtInteger},
        {"untyped", &four, 4, bdtUnknown},
        {"unknown type", &four, 4, 25},
        {"negative size", &four, -1, bdtBlob},
        {"text without terminator", "abc", 3, bdtString},
        {"empty text", "", 0, bdtString},
        {"wide text of odd size", wideText, 5, bdtWideString},
        {"wide text without terminator", wideText, 4, bdtWideString},
        {"bytes without terminator", "ab", 2, bdtVarBytes},
        {"odd wide memo", wideText, 3, bdtWideMemo},
        {"nil buffer", nullptr, 4, bdtInteger},
    };
    TQUVVariant v;
    v.SetAsInteger(11);
    for (const auto& c : refused) {
        EXPECT_EQ(30122, EngineErrorCode([&] { v.SetAsBuffer(c.buffer, c.size, c.type, true); })) << c.name;
        EXPECT_EQ(30122, EngineErrorCode([&] { v.SetAsBuffer(c.buffer, c.size, c.type, false); })) << c.name;
        EXPECT_EQ(11, v.GetAsInteger()) << c.name;
    }

    // Without copy the value refers to the caller's bytes.
    char record[] = "abc\0\0\0";
    v.SetAsBuffer(record, 7, bdtString, false);
    EXPECT_EQ(record, v.Data());
    EXPECT_TRUE(v.DataNotOwned());
    EXPECT_EQ("abc", v.GetAsString());
    EXPECT_EQ(6, v.GetStringLength());

    // With copy an owned block of the same size is reused.
    v.SetAsBuffer(&four, 4, bdtInteger, true);
    const void* block = v.Data();
    const std::int32_t five = 5;
    v.SetAsBuffer(&five, 4, bdtDate, true);
    EXPECT_EQ(block, v.Data());
    EXPECT_EQ(bdtDate, v.DataType());
    EXPECT_EQ(5, v.GetAsDateValue());
    EXPECT_EQ(30286, EngineErrorCode([&] { v.SetAsBuffer("", 0, bdtBlob, true); }));
}

TEST(TQUVVariant, StreamFormKnownAnswers) {
    TQUVVariant v(bdtInteger);
    EXPECT_EQ(std::vector<std::uint8_t>({0x07, 0xFF}), Saved(v));
    v.SetAsInteger(1);
    EXPECT_EQ(std::vector<std::uint8_t>({0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}), Saved(v));
    TQUVVariant text;
    text.SetAsString("ab");
    EXPECT_EQ(std::vector<std::uint8_t>({0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 0x00}), Saved(text));
    EXPECT_EQ(std::vector<std::uint8_t>({0x00, 0xFF}), Saved(TQUVVariant()));
}

TEST(TQUVVariant, StreamFormRoundTrips) {
    const std::vector<std::function<void(TQUVVariant&)>> setters = {
        [](TQUVVariant& v) { v.SetAsString("abc"); },
        [](TQUVVariant& v) { v.SetAsWideString(u"h\u00E9"); },
        [](TQUVVariant& v) { v.SetAsLargeInt(-5); },
        [](TQUVVariant& v) { v.SetAsExtended(-2.5L); },
        [](TQUVVariant& v) { v.SetAsTimeStamp({738000, 1234}); },
        [](TQUVVariant& v) { v.SetAsBuffer("memo", 4, bdtMemo, true); },
        [](TQUVVariant& v) { v.SetAsBuffer("\0\1", 2, bdtBlob, false); },
        [](TQUVVariant& v) { v.SetAsBoolean(true); },
        [](TQUVVariant& v) { v.Clear(bdtCurrency); },
    };
    for (std::size_t i = 0; i < setters.size(); ++i) {
        TQUVVariant original;
        setters[i](original);
        TQUVMemoryStream stream;
        original.SaveToStream(stream);
        stream.SetPosition(0);
        TQUVVariant loaded;
        loaded.SetAsInteger(99);
        loaded.LoadFromStream(stream);
        EXPECT_EQ(stream.Size(), stream.Position()) << i;
        EXPECT_EQ(original.DataType(), loaded.DataType()) << i;
        EXPECT_EQ(original.IsNull(), loaded.IsNull()) << i;
        EXPECT_FALSE(loaded.DataNotOwned()) << i;
        if (original.IsNull()) continue;
        ASSERT_EQ(original.DataSize(), loaded.DataSize()) << i;
        EXPECT_EQ(0, std::memcmp(original.Data(), loaded.Data(), std::size_t(original.DataSize()))) << i;
    }
}

TEST(TQUVVariant, DamagedStreamFormsAreRefusedBeforeAllocation) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int32_t code;
    } cases[] = {
        {"empty stream", {}, 10183},
        {"unknown type", {25, 0xFF}, 10183},
        {"no null byte", {7}, 10184},
        {"short size", {7, 0, 4, 0}, 10185},
        {"integer of 8 bytes", {7, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 10185},
        {"negative size", {18, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 10185},
        {"value without a type", {0, 0, 1, 0, 0, 0, 0}, 10185},
        {"odd wide text", {4, 0, 3, 0, 0, 0, 'a', 0, 0}, 10185},
        {"size beyond the stream", {3, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, 10186},
        {"bytes cut short", {7, 0, 4, 0, 0, 0, 1, 0}, 10186},
        {"text without terminator", {3, 0, 3, 0, 0, 0, 'a', 'b', 'c'}, 10186},
        {"wide text without terminator", {2, 0, 4, 0, 0, 0, 'a', 0, 'b', 0}, 10186},
        {"empty blob", {18, 0, 0, 0, 0, 0}, 30286},
    };
    for (const auto& c : cases) {
        TQUVMemoryStream stream;
        if (!c.bytes.empty()) stream.Write(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        stream.SetPosition(0);
        TQUVVariant v;
        v.SetAsInteger(5);
        const std::int64_t before = QUVMemoryManager.AllocatedSize();
        EXPECT_EQ(c.code, EngineErrorCode([&] { v.LoadFromStream(stream); })) << c.name;
        EXPECT_TRUE(v.IsNull()) << c.name;
        EXPECT_EQ(before - 4, QUVMemoryManager.AllocatedSize()) << c.name;
    }
}

TEST(TQUVVariant, StreamWriteFailuresNameTheirField) {
    TQUVVariant v;
    v.SetAsInteger(1);
    const std::int32_t codes[] = {10179, 10180, 10181, 10182};
    const std::int32_t budgets[] = {0, 1, 2, 6};
    for (int i = 0; i < 4; ++i) {
        TBudgetStream stream(budgets[i]);
        EXPECT_EQ(codes[i], EngineErrorCode([&] { v.SaveToStream(stream); })) << i;
    }
}

TEST(TQUVVariant, SetDataTypeSwallowsAFailedConversion) {
    TQUVVariant v;
    v.SetAsString("abc");
    v.SetDataType(bdtInteger);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(bdtInteger, v.DataType());
    EXPECT_EQ(nullptr, v.Data());

    v.SetAsInteger(12);
    v.SetDataType(bdtString);
    EXPECT_EQ("12", v.GetAsString());

    v.SetNull();
    v.SetDataType(bdtDate);
    EXPECT_EQ(nullptr, v.Data());
    EXPECT_EQ(bdtDate, v.DataType());
}

TEST(TQUVVariant, ConvertToInPlace) {
    char memo[] = {'h', 'e', 'l', 'l', 'o'};
    TQUVVariant v;
    v.SetAsBuffer(memo, 5, bdtMemo, false);
    v.ConvertTo(bdtString);
    EXPECT_EQ(bdtString, v.DataType());
    EXPECT_EQ(6, v.DataSize());
    EXPECT_FALSE(v.DataNotOwned());
    EXPECT_EQ(0, static_cast<const char*>(v.Data())[5]);
    EXPECT_EQ("hello", v.GetAsString());
    EXPECT_EQ('o', memo[4]);

    TQUVVariant text;
    text.SetAsString("abc");
    EXPECT_EQ(30051, EngineErrorCode([&] { text.ConvertTo(bdtInteger); }));
    EXPECT_EQ(bdtString, text.DataType());
    EXPECT_EQ("abc", text.GetAsString());

    TQUVVariant null(bdtString);
    null.ConvertTo(bdtFloat);
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(bdtFloat, null.DataType());
}

TEST(TQUVVariant, EveryBaseTypeSurvivesATripThroughText) {
    const std::vector<std::function<void(TQUVVariant&)>> setters = {
        [](TQUVVariant& v) { v.SetAsBuffer("x", 2, bdtChar, true); },
        [](TQUVVariant& v) { v.SetAsBuffer(u"y", 4, bdtWideChar, true); },
        [](TQUVVariant& v) { v.SetAsString("abc"); },
        [](TQUVVariant& v) { v.SetAsWideString(u"\u00E9t\u00E9"); },
        [](TQUVVariant& v) { v.SetAsShortInt(-5); },
        [](TQUVVariant& v) { v.SetAsSmallInt(-300); },
        [](TQUVVariant& v) { v.SetAsInteger(70000); },
        [](TQUVVariant& v) { v.SetAsLargeInt(std::int64_t(1) << 40); },
        [](TQUVVariant& v) { v.SetAsByte(200); },
        [](TQUVVariant& v) { v.SetAsWord(60000); },
        [](TQUVVariant& v) { v.SetAsCardinal(4000000u); },
        [](TQUVVariant& v) { v.SetAsSingle(1.5f); },
        [](TQUVVariant& v) { v.SetAsDouble(0.1); },
        [](TQUVVariant& v) { v.SetAsExtended(2.5L); },
        [](TQUVVariant& v) { v.SetAsDateValue(738000); },
        [](TQUVVariant& v) { v.SetAsTimeValue(3723000); },
        [](TQUVVariant& v) { v.SetAsTimeStamp({738000, 3723000}); },
        [](TQUVVariant& v) { v.SetAsBoolean(true); },
        [](TQUVVariant& v) { v.SetAsCurrency(12.34); },
    };
    for (const auto& set : setters) {
        TQUVVariant original, v;
        set(original);
        set(v);
        const QUVBaseDataType type = v.DataType();
        v.ConvertTo(QUVIsWideStringType(type) ? bdtString : bdtWideString);
        v.ConvertTo(type);
        EXPECT_EQ(type, v.DataType());
        EXPECT_EQ(0, v.Compare(original, true, false, false)) << QUVBaseTypeName(type) << " " << v.GetAsString();
    }
}

TEST(TQUVVariant, GettersConvertWithoutChangingTheValue) {
    TQUVVariant f;
    f.SetAsDouble(-1.5);
    EXPECT_EQ(-1, f.GetAsInteger());
    EXPECT_EQ("-1.5", f.GetAsString());
    EXPECT_TRUE(f.GetAsBoolean());
    EXPECT_EQ(bdtFloat, f.DataType());

    TQUVVariant b;
    b.SetAsShortInt(-1);
    EXPECT_EQ(65535, b.GetAsWord());

    TQUVVariant blob;
    blob.SetAsBuffer("a\0b", 3, bdtBlob, true);
    EXPECT_EQ(std::string("a\0b", 3), blob.GetAsString());
    EXPECT_EQ(30052, EngineErrorCode([&] { blob.GetAsInteger(); }));
}

TEST(TQUVVariant, PlatformVariantsByTypeCode) {
    const struct {
        const char* name;
        rtl::Variant in;
        QUVBaseDataType type;
        rtl::TVarType out;
    } cases[] = {
        {"smallint", rtl::Variant(std::int16_t(-3)), bdtSmallInt, rtl::varSmallint},
        {"integer", rtl::Variant(std::int32_t(70000)), bdtInteger, rtl::varInteger},
        {"single", rtl::Variant(1.5f), bdtSingle, rtl::varDouble},
        {"double", rtl::Variant(0.25), bdtFloat, rtl::varDouble},
        {"currency", rtl::Variant::Currency(15000), bdtCurrency, rtl::varDouble},
        {"date", rtl::Variant::Date(1.25), bdtDateTime, rtl::varDate},
        {"ole string", rtl::Variant(std::u16string(u"w")), bdtWideString, rtl::varOleStr},
        {"boolean", rtl::Variant(true), bdtLogical, rtl::varBoolean},
        {"shortint", rtl::Variant(std::int8_t(-8)), bdtShortInt, rtl::varShortInt},
        {"byte", rtl::Variant(std::uint8_t(200)), bdtByte, rtl::varByte},
        {"word", rtl::Variant(std::uint16_t(60000)), bdtWord, rtl::varWord},
        {"longword", rtl::Variant(std::uint32_t(4000000000u)), bdtCardinal, rtl::varLongWord},
        {"int64", rtl::Variant(std::int64_t(1) << 40), bdtLargeInt, rtl::varInt64},
        {"string", rtl::Variant(std::string("s")), bdtString, rtl::varString},
        {"last string kind", rtl::Variant::OfType(rtl::varString + 31, std::string("t")), bdtString, rtl::varString},
    };
    for (const auto& c : cases) {
        TQUVVariant v;
        v.SetAsVariant(c.in);
        EXPECT_EQ(c.type, v.DataType()) << c.name;
        const rtl::Variant out = v.GetAsVariant();
        EXPECT_EQ(c.out, out.VarType()) << c.name;
        if (c.in.VarType() == c.out || c.out == rtl::varDouble) {
            TQUVVariant back;
            back.SetAsVariant(out);
            back.ConvertTo(c.type);
            EXPECT_EQ(0, back.Compare(v, true, false, false)) << c.name;
        }
    }
    TQUVVariant currency;
    currency.SetAsVariant(rtl::Variant::Currency(15000));
    EXPECT_EQ(1.5, currency.GetAsCurrency());
    EXPECT_EQ(1.5, currency.GetAsVariant().AsDouble());

    TQUVVariant v(bdtInteger);
    v.SetAsInteger(5);
    v.SetAsVariant(rtl::Variant::Null());
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(bdtInteger, v.DataType());
    EXPECT_EQ(rtl::varNull, v.GetAsVariant().VarType());
    v.SetAsVariant(rtl::Variant());
    EXPECT_TRUE(v.IsNull());
}

TEST(TQUVVariant, UnsupportedPlatformVariants) {
    const rtl::TVarType refused[] = {rtl::varDispatch,
                                     rtl::varError,
                                     rtl::varVariant,
                                     rtl::varUnknown,
                                     rtl::varString + 32,
                                     rtl::varArray | rtl::varInteger,
                                     rtl::varByRef | rtl::varInteger};
    for (const rtl::TVarType type : refused) {
        TQUVVariant v;
        EXPECT_EQ("Unsupported Variant Type " + std::to_string(type) + " - Native error: 30113",
                  CatchEngineError([&] { v.SetAsVariant(rtl::Variant::OfType(type)); }).Message);
    }

    TQUVVariant memo;
    memo.SetAsBuffer("m", 1, bdtMemo, true);
    EXPECT_EQ("Unsupported Variant Type MEMO - Native error: 30114",
              CatchEngineError([&] { memo.GetAsVariant(); }).Message);

    TQUVVariant blob;
    blob.SetAsBuffer("ab", 2, bdtBlob, true);
    EXPECT_EQ("ab", blob.GetAsVariant().AsString());
}
