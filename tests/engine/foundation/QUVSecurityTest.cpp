#include <gtest/gtest.h>

#include <string>

#include "QUVSecurity.h"

namespace {

std::string HexL(const std::string& bytes) { return TStringFormat_HEXL().Encode(bytes); }

std::string Transform(std::uint8_t code, const std::string& password, std::string data, bool encrypt) {
    TProtectionRef<TCipher> cipher = QUVCreateCipher(code, password);
    const auto n = static_cast<std::int32_t>(data.size());
    if (encrypt)
        cipher->EncryptBuffer(data.data(), data.data(), n);
    else
        cipher->DecryptBuffer(data.data(), data.data(), n);
    return data;
}

} // namespace

TEST(QUVEncryptionAlgorithm, CodeTable) {
    struct Case {
        const char* name;
        const TCipherClass& cipher;
        const THashClass& hash;
    };
    const Case cases[] = {
        {"Rijndael_128", TCipher_Rijndael::Class, THash_RipeMD128::Class},
        {"Rijndael_256", TCipher_Rijndael::Class, THash_RipeMD256::Class},
        {"DES_Single", TCipher_1DES::Class, THash_RipeMD128::Class},
        {"DES_Triple", TCipher_3TDES::Class, THash_RipeMD128::Class},
        {"Blowfish", TCipher_Blowfish::Class, THash_RipeMD256::Class},
        {"Twofish_128", TCipher_Twofish::Class, THash_RipeMD128::Class},
        {"Twofish_256", TCipher_Twofish::Class, THash_RipeMD256::Class},
        {"Square", TCipher_Square::Class, THash_RipeMD128::Class},
    };
    for (std::uint8_t code = 0; code < 8; ++code) {
        const TQUVEncryptionAlgorithmInfo* info = QUVFindEncryptionAlgorithm(code);
        ASSERT_NE(nullptr, info);
        EXPECT_STREQ(cases[code].name, info->Name);
        EXPECT_EQ(&cases[code].cipher, info->CipherClass);
        EXPECT_EQ(&cases[code].hash, info->KeyHash);
    }
    EXPECT_EQ(nullptr, QUVFindEncryptionAlgorithm(8));
    EXPECT_FALSE(QUVCreateCipher(255, "secret"));
}

// What every code makes of one buffer under one password. These bytes are
// stored in database files: the key from the password's hash, the wiped
// vector as IV, the chaining mode with its tail and the three-DES block.
// Codes 0 and 3 were also rebuilt by hand from the published transforms.
TEST(QUVEncryptionAlgorithm, PinnedCiphertextPerCode) {
    const std::string password = "Caf\xE9 2024";
    const std::string plain = "Staff records of a small business, 2024.";  // 40 bytes
    const char* expected[8] = {
        "3b412d323e82cb21021184698db49fb5b22cb05be57bc26455240c3e64d7cc5545e6f51d60adc5ba",
        "7d54159d0f9aa6bb69c37244b7b5c4b6f7ddb5cb73922f4f87e93d8719af7cbeddef5e3ac6aaca01",
        "683776a95dc8aed364093864b8b09d536cb00e89416aaf2bbffa0e0741b1c73bc32b3aadf63d358c",
        "69e071f73206325629671dff591c4a621d321715716eb61ebcfb762bdd9f477eb961bbe7560a9d3c",
        "6890f41e97b963d5e386985034f72eb72abb0ccfbd2b18680ae9881e817d7a9ad7a65e93715eec1a",
        "91c480339c136db05071f1bf0d245e5d1129d0d03fb2b469a9a305dcdfd797b59b243c76077c5ce4",
        "a90f87f9d78590350ddec12d7e26a65198330e56528f9b83dc856f71be56a23b31aae83e826d2296",
        "29f16f04306633d47698755fcb56d0b6ff31b1235adcf5041f37e572332cf4eb19cfaf5541511aab",
    };
    for (std::uint8_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(QUVEncryptionAlgorithms[code].Name);
        const std::string encrypted = Transform(code, password, plain, true);
        EXPECT_EQ(expected[code], HexL(encrypted));
        EXPECT_EQ(plain, Transform(code, password, encrypted, false));
    }
}

TEST(QUVEncryptionAlgorithm, EveryCodeRoundTripsInPlace) {
    for (std::uint8_t code = 0; code < 8; ++code) {
        const std::int32_t b = QUVEncryptionAlgorithms[code].CipherClass->BlockSize;
        for (const std::int32_t size : {0, 1, b - 1, b, b + 1, 4096}) {
            SCOPED_TRACE(std::string(QUVEncryptionAlgorithms[code].Name) + " " + std::to_string(size) + " bytes");
            std::string plain;
            for (std::int32_t i = 0; i < size; ++i) plain.push_back(static_cast<char>(i * 7 + 3));
            const std::string encrypted = Transform(code, "password", plain, true);
            ASSERT_EQ(plain.size(), encrypted.size());
            if (size > 0) {
                EXPECT_NE(plain, encrypted);
            }
            EXPECT_EQ(plain, Transform(code, "password", encrypted, false));
        }
    }
}

TEST(QUVEncryptionAlgorithm, SamePasswordSameStartWrongPasswordNoError) {
    for (std::uint8_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(QUVEncryptionAlgorithms[code].Name);
        // 48 bytes are whole blocks of every code.
        const std::string page1 = std::string(48, 'A') + "first page";
        const std::string page2 = std::string(48, 'A') + "other page";
        const std::string c1 = Transform(code, "pw", page1, true);
        const std::string c2 = Transform(code, "pw", page2, true);
        // Every buffer starts from the same key and vector.
        EXPECT_EQ(c1.substr(0, 48), c2.substr(0, 48));
        EXPECT_NE(c1, c2);
        EXPECT_NE(page1, Transform(code, "PW", c1, false));
    }
}
