#include <gtest/gtest.h>

#include "RtlExcept.h"
#include "Variant.h"

TEST(Variant, KindsFollowThePayloadType) {
    EXPECT_EQ(rtl::varEmpty, rtl::Variant().VarType());
    EXPECT_EQ(rtl::varNull, rtl::Variant::Null().VarType());
    EXPECT_EQ(rtl::varShortInt, rtl::Variant(std::int8_t(1)).VarType());
    EXPECT_EQ(rtl::varSmallint, rtl::Variant(std::int16_t(1)).VarType());
    EXPECT_EQ(rtl::varInteger, rtl::Variant(1).VarType());
    EXPECT_EQ(rtl::varInt64, rtl::Variant(std::int64_t(1)).VarType());
    EXPECT_EQ(rtl::varByte, rtl::Variant(std::uint8_t(1)).VarType());
    EXPECT_EQ(rtl::varWord, rtl::Variant(std::uint16_t(1)).VarType());
    EXPECT_EQ(rtl::varLongWord, rtl::Variant(1u).VarType());
    EXPECT_EQ(rtl::varSingle, rtl::Variant(1.0f).VarType());
    EXPECT_EQ(rtl::varDouble, rtl::Variant(1.0).VarType());
    EXPECT_EQ(rtl::varBoolean, rtl::Variant(true).VarType());
    EXPECT_EQ(rtl::varString, rtl::Variant(std::string("a")).VarType());
    EXPECT_EQ(rtl::varOleStr, rtl::Variant(std::u16string(u"a")).VarType());
    EXPECT_EQ(rtl::varDate, rtl::Variant::Date(2.5).VarType());
    EXPECT_EQ(rtl::varCurrency, rtl::Variant::Currency(1).VarType());
}

TEST(Variant, ReadingChecksKindAndRange) {
    EXPECT_EQ(-2.5, rtl::Variant::Currency(-25000).AsDouble());
    EXPECT_EQ(1.5, rtl::Variant(1.5f).AsDouble());
    EXPECT_EQ(200, rtl::Variant(std::uint8_t(200)).AsInteger<std::int16_t>());
    EXPECT_THROW(rtl::Variant(70000).AsInteger<std::int16_t>(), rtl::EVariantError);
    EXPECT_THROW(rtl::Variant(-1).AsInteger<std::uint32_t>(), rtl::EVariantError);
    EXPECT_THROW(rtl::Variant(1.0).AsInteger<std::int32_t>(), rtl::EVariantError);
    EXPECT_THROW(rtl::Variant(std::string("1")).AsDouble(), rtl::EVariantError);
    EXPECT_THROW(rtl::Variant(1).AsBoolean(), rtl::EVariantError);
    EXPECT_THROW(rtl::Variant(true).AsString(), rtl::EVariantError);
    EXPECT_THROW(rtl::Variant(std::string("a")).AsWideString(), rtl::EVariantError);
}

TEST(Variant, BytesAndArraysCarryTheirItems) {
    const auto bytes = rtl::Variant::Bytes({1, 0, 255});
    EXPECT_EQ(rtl::varArray | rtl::varByte, bytes.VarType());
    EXPECT_TRUE(bytes.IsArray());
    EXPECT_EQ((rtl::VariantBytes{1, 0, 255}), bytes.AsBytes());
    EXPECT_THROW(bytes.Items(), rtl::EVariantError);

    const auto keys = rtl::Variant::Array({rtl::Variant(1), rtl::Variant::Null(), rtl::Variant(std::string("x"))});
    EXPECT_EQ(rtl::varArray | rtl::varVariant, keys.VarType());
    const auto copy = keys;
    ASSERT_EQ(3u, copy.Items().size());
    EXPECT_EQ(1, copy.Items()[0].AsInteger<int>());
    EXPECT_TRUE(copy.Items()[1].IsNull());
    EXPECT_EQ("x", copy.Items()[2].AsString());
    EXPECT_THROW(keys.AsBytes(), rtl::EVariantError);
    EXPECT_THROW(rtl::Variant(1).Items(), rtl::EVariantError);
    EXPECT_FALSE(rtl::Variant(1).IsArray());
}
