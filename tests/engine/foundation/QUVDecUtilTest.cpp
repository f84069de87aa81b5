/*
 * Tests three utilities: text encodings looked up by numeric code, reference-counted protection
 * objects that form chains, and a routine that scrambles a buffer from a seed. The format tests
 * first use format objects directly, then go through the registry and the functions that take a
 * code. The protection tests use TProbe, whose static counter shows when instances are destroyed.
 * The registry and that counter outlive a single test, so a test that changes them must put them
 * back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QUVDecUtil.h"

namespace {

// A protection object that counts the live instances and can fail its pass.
class TProbe : public TProtection {
public:
    explicit TProbe(TProtection* chain = nullptr, bool fail = false) : TProtection(chain), fail_(fail) { ++Live; }
    void PassBuffer(void* buffer, std::int32_t size, TPassAction action) override {
        // Throws before calling the base class, so a failing probe leaves the buffer untouched.
        if (fail_) throw EProtection("pass failed");
        TProtection::PassBuffer(buffer, size, action);
    }
    void EndPass(TPassAction action) override {
        // Counted before the base call, so the test can tell that the pass was closed even after
        // PassBuffer threw.
        ++Ended;
        TProtection::EndPass(action);
    }
    static inline int Live = 0;
    int Ended = 0;

protected:
    // Being protected, the destructor rules out probes on the stack or a direct delete; an
    // instance goes away when its last reference is dropped.
    ~TProbe() override { --Live; }

private:
    bool fail_;
};

} // namespace

TEST(TStringFormat, Base64) {
    const TStringFormat_MIME64 base64;
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case decodes[] = {
        {"QUJD", "ABC"},
        {"QU\r\nJ D", "ABC"},    // line breaks and blanks are dropped
        {"QUI", "AB"},           // completed with "="
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"Q!U#J%D", "ABC"},      // any character outside the alphabet is dropped
        {"", ""},
        {"====", ""},
    };
    // Decoding on the format object is lenient: "Q!U#J%D" loses its three foreign characters and
    // is read as "QUJD". DecodeStringFormat is stricter and rejects such input.
    for (const Case& c : decodes) EXPECT_EQ(c.bytes, base64.Decode(c.text)) << c.text;

    const Case encodes[] = {{"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"", ""}, {"+/8=", "\xFB\xFF"}};
    for (const Case& c : encodes) EXPECT_EQ(c.text, base64.Encode(c.bytes)) << c.text;

    std::string all;
    // The bytes 0 to 255 cover zero bytes and the high half. 256 leaves a remainder of 1 when
    // divided by 3, so the round trip also passes through padding.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(all, base64.Decode(base64.Encode(all)));
}

TEST(TStringFormat, Hexadecimal) {
    const TStringFormat_HEX hex;
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case decodes[] = {
        {"0x1F", "\x1F"},
        {"$1f", "\x1F"},
        {"1F", "\x1F"},
        {"1F2", "\x1F"},               // an odd last digit is dropped
        {"1F x2A x3B", "\x2A\x3B"},    // only the first x restarts the output
        {"{ 00, ff }", std::string("\x00\xFF", 2)},
        {"", ""},
    };
    for (const Case& c : decodes) EXPECT_EQ(c.bytes, hex.Decode(c.text)) << c.text;
    EXPECT_EQ("1FA0", hex.Encode("\x1F\xA0"));
    EXPECT_EQ("1fa0", TStringFormat_HEXL().Encode("\x1F\xA0"));
    // The lowercase format differs in what it writes; it still reads uppercase digits.
    EXPECT_EQ("\x1F\xA0", TStringFormat_HEXL().Decode("1FA0"));
}

TEST(TStringFormat, RegistryAndNames) {
    struct Case {
        std::int32_t code;
        const char* name;
        std::size_t tableSize;
    };
    const Case cases[] = {
        {1, "copy Input to Output", 0}, {16, "Hexadecimal", 48}, {1016, "Hexadecimal lowercase", 48}, {4196, "MIME Base 64", 85}};
    for (const Case& c : cases) {
        const TStringFormat* format = FindStringFormat(c.code);
        ASSERT_NE(nullptr, format) << c.code;
        EXPECT_EQ(c.code, format->FormatCode());
        EXPECT_EQ(c.name, format->DisplayName());
        // Formats not derived from the hexadecimal class give null here and have no table to
        // check, so their expected size is not compared.
        if (const auto* hex = dynamic_cast<const TStringFormat_HEX*>(format)) {
            EXPECT_EQ(c.tableSize, hex->CharacterTable().size()) << c.name;
        }
    }
    EXPECT_EQ(FindStringFormat(4196), FindStringFormat(-1));
    EXPECT_EQ(nullptr, FindStringFormat(21845));

    // A registered class replaces the one with the same code.
    class TUpperHex : public TStringFormat_HEX {
        std::string DisplayName() const override { return "Upper"; }
    };
    // The registry hands back this very pointer, so the object is static to outlive its
    // registration.
    static const TUpperHex upper{};
    const TStringFormat* original = FindStringFormat(16);
    // The null entry shows that a list may contain gaps without disturbing the other
    // registrations.
    const TStringFormat* replacement[] = {&upper, nullptr};
    RegisterStringFormatClasses(replacement);
    EXPECT_EQ(&upper, FindStringFormat(16));
    // The registry is shared by the whole process; leaving the replacement in place would change
    // what later tests find under code 16.
    const TStringFormat* restore[] = {original};
    RegisterStringFormatClasses(restore);
    EXPECT_EQ(original, FindStringFormat(16));
}

TEST(TStringFormat, EncodeAndDecodeByCode) {
    EXPECT_EQ("QUJD", EncodeStringFormat("ABC", 3, 4196));
    EXPECT_EQ("QUJD", EncodeStringFormat("ABC", -1, -1));    // up to the zero byte; the default format
    EXPECT_EQ("ABC", DecodeStringFormat("QU JD", -1, 4196));
    EXPECT_EQ("\x1F", DecodeStringFormat("0x1F", 4, 16));
    // Code 0 yields empty output without an error, unlike an unknown code such as 7, which raises.
    EXPECT_EQ("", EncodeStringFormat("ABC", 3, 0));
    // A null buffer gives an empty result even though the length says 3.
    EXPECT_EQ("", EncodeStringFormat(nullptr, 3, 16));
    EXPECT_EQ("", DecodeStringFormat("QUJD", 0, 4196));

    struct Failure {
        bool decode;
        const char* input;
        std::int32_t code;
        const char* message;
    };
    const Failure failures[] = {
        {false, "ABC", 7, "String Format \"7\" not exists."},
        {true, "QUJD", 21845, "String Format \"21845\" not exists."},
        {true, "1G", 16, "Input is not an valid Hexadecimal Format."},
        {true, "QU!D", 4196, "Input is not an valid MIME Base 64 Format."},
    };
    for (const Failure& f : failures) {
        try {
            if (f.decode)
                DecodeStringFormat(f.input, -1, f.code);
            else
                EncodeStringFormat(f.input, -1, f.code);
            ADD_FAILURE() << "no error for " << f.input;
        } catch (const EStringFormat& e) {
            EXPECT_STREQ(f.message, e.what());
        }
    }
}

TEST(TProtection, ChainHoldsReferencesAndRefusesCycles) {
    {
        TProtectionRef<TProbe> a = MakeProtection<TProbe>();
        TProtectionRef<TProbe> b = MakeProtection<TProbe>(a.get());
        TProtectionRef<TProbe> c = MakeProtection<TProbe>(b.get());
        EXPECT_EQ(3, TProbe::Live);
        // One reference belongs to the variable a and the other to b, which holds a as its next
        // link.
        EXPECT_EQ(2, a->RefCount());

        // a -> c would close the ring c -> b -> a -> c.
        try {
            a->SetProtection(c.get());
            ADD_FAILURE() << "no error";
        } catch (const EProtection& e) {
            EXPECT_STREQ("Circular Protection detected, Protection Object is invalid.", e.what());
        }
        // A refused link must change nothing: a still has no successor, and c has not gained a
        // reference that would keep it alive forever.
        EXPECT_EQ(nullptr, a->Protection());
        EXPECT_EQ(1, c->RefCount());
        // An object linked to itself is the shortest possible ring and is refused as well.
        EXPECT_THROW(a->SetProtection(a.get()), EProtection);

        // Dropping the outer references leaves the chain alive through c.
        a = TProtectionRef<TProbe>();
        b = TProtectionRef<TProbe>();
        EXPECT_EQ(3, TProbe::Live);
        // Releasing b drops its last reference, and destroying b does the same to a, so the count
        // falls from 3 to 1 in one step.
        c->SetProtection(nullptr);
        EXPECT_EQ(1, TProbe::Live);
    }
    // The inner block has ended, so c is released too and the shared counter is back at zero for
    // the next test.
    EXPECT_EQ(0, TProbe::Live);
    EXPECT_EQ(0, TProtection::TakeRef(nullptr));
    EXPECT_EQ(0, TProtection::DropRef(nullptr));
}

TEST(TProtection, TransformBufferEndsThePassAfterAFailure) {
    TProtectionRef<TProbe> failing = MakeProtection<TProbe>(nullptr, true);
    std::string data = "abc";
    EXPECT_THROW(failing->TransformBuffer(data.data(), 3, paEncode), EProtection);
    // The exception reaches the caller, yet EndPass has run exactly once, so a pass that was
    // opened is also closed on failure.
    EXPECT_EQ(1, failing->Ended);
    TProtectionRef<TProbe> fine = MakeProtection<TProbe>();
    EXPECT_EQ(3, fine->TransformBuffer(data.data(), 3, paEncode));
    EXPECT_TRUE(fine->IsActionEnabled(paWipe));
    EXPECT_FALSE(fine->IsActionEnabled(static_cast<TPassAction>(8)));
}

TEST(MixPseudoRandom, KnownSequence) {
    std::uint8_t bytes[] = {0x00, 0x01, 0xFF};
    // The buffer is overwritten in place and the new seed is returned. In both samples the last
    // byte written equals the top byte of that seed: 0xF8 from 0xF872FCF7, and 0x24 from
    // 0x24132EA7.
    EXPECT_EQ(0xF872FCF7u, MixPseudoRandom(0, bytes, 3));
    EXPECT_EQ(std::vector<std::uint8_t>({0x00, 0x00, 0xF8}), std::vector<std::uint8_t>(bytes, bytes + 3));
    std::uint8_t text[] = {'a', 'b', 'c'};
    EXPECT_EQ(0x24132EA7u, MixPseudoRandom(0x12345678u, text, 3));
    EXPECT_EQ(std::vector<std::uint8_t>({0xD0, 0x95, 0x24}), std::vector<std::uint8_t>(text, text + 3));
    // A null buffer returns the seed unchanged, whatever the size says.
    EXPECT_EQ(42u, MixPseudoRandom(42, nullptr, 3));
}
