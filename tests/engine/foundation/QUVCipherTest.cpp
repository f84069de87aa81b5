/*
 * Checks hash and cipher classes against known answers, then checks the routes by which bytes
 * reach them: buffers, chained objects, streams, files and strings. Table-driven tests make their
 * objects through a class object's Create, the others through CreateCipher. A cipher must get its
 * key from a password or from raw bytes before it is used, and it carries its chaining feedback
 * from one EncryptBuffer call to the next until Done resets it. Where no known answer is at hand,
 * the expected bytes come from a second object with the same key, or from Crypto++. Results are
 * compared as hex text so that a failure can be read.
 */
#include <gtest/gtest.h>

#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "QUVCipher.h"
#include "QUVStreams.h"

namespace {

// Known keys, messages and answers are written as hex text, and this turns them into the raw bytes
// the classes work on.
std::string Unhex(std::string_view text) { return TStringFormat_HEX().Decode(text); }
// The expected strings are compared as text and written in lower case, so the encoder used here
// has to give lower-case digits.
std::string Hex(const void* bytes, std::size_t n) {
    return TStringFormat_HEXL().Encode(bytes, static_cast<std::int32_t>(n));
}
std::string Hex(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

// Hashes the message with a new object and returns the digest as hex. A piece of 0 feeds the
// message in one call; any other value feeds that many bytes at a time. An empty message never
// enters the loop, so its digest comes from HashInit and HashFinal alone.
std::string Digest(const THashClass& hashClass, const std::string& message, std::size_t piece = 0) {
    TProtectionRef<THash> hash = hashClass.Create();
    hash->HashInit();
    if (piece == 0) piece = message.empty() ? 1 : message.size();
    // The last piece is cut to what is left: 80 bytes in pieces of 63 go in as 63 and then 17.
    for (std::size_t i = 0; i < message.size(); i += piece)
        hash->HashUpdate(message.data() + i, static_cast<std::int32_t>(std::min(piece, message.size() - i)));
    // HashFinal has to come before the digest is read, and Hex copies the digest into a string
    // while the hash object is still alive.
    hash->HashFinal();
    return Hex(hash->DigestPointer(), static_cast<std::size_t>(hash->DigestSize()));
}

// The wipe test and the test of use before key setup loop over this list, so a cipher class
// missing from it goes unchecked there without any failure to show it.
const std::vector<const TCipherClass*> AllCipherClasses = {
    &TCipher_Rijndael::Class, &TCipher_Blowfish::Class, &TCipher_1DES::Class, &TCipher_3DES::Class,
    &TCipher_3TDES::Class,    &TCipher_Twofish::Class,  &TCipher_Square::Class};

} // namespace

// The message lengths exercise the padding of 64-byte blocks, which adds at least one byte and an
// 8-byte length. The 56-byte message needs 56 + 1 + 8 = 65 bytes and so spills into a second
// block, the 80-byte one leaves 16 bytes after a full block, and a million bytes is exactly 15625
// blocks, so the padding fills a block of its own.
TEST(THash, PublishedDigests) {
    const std::string digits80 =
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    const std::string pairs56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string alnum62 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct Case {
        const THashClass& hash;
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {THash_MD4::Class, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {THash_MD4::Class, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {THash_MD4::Class, digits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {THash_RipeMD128::Class, "", "cdf26213a150dc3ecb610f18f6b38b46"},
        {THash_RipeMD128::Class, "a", "86be7afa339d0fc7cfc785e72f578d33"},
        {THash_RipeMD128::Class, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
        {THash_RipeMD128::Class, pairs56, "a1aa0689d0fafa2ddc22e88b49133a06"},
        {THash_RipeMD128::Class, alnum62, "d1e959eb179c911faea4624c60c5c702"},
        {THash_RipeMD128::Class, digits80, "3f45ef194732c2dbb2c4a2c769795fa3"},
        {THash_RipeMD128::Class, std::string(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f"},
        {THash_RipeMD256::Class, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {THash_RipeMD256::Class, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {THash_RipeMD256::Class, pairs56, "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
        {THash_RipeMD256::Class, digits80, "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
        {THash_RipeMD256::Class, std::string(1000000, 'a'),
         "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
    };
    for (const Case& c : cases) {
        // The trace gives the length and not the message, since one message is a million bytes
        // long.
        SCOPED_TRACE(std::string(c.hash.ClassName) + " of " + std::to_string(c.message.size()) + " bytes");
        EXPECT_EQ(c.digest, Digest(c.hash, c.message));
        // Fed in pieces that straddle the 64-byte blocks, the digest is the same.
        EXPECT_EQ(c.digest, Digest(c.hash, c.message, 7));
        // With pieces of 63, the second call on an 80-byte message completes the first block with
        // one byte and must hold the other 16 over for HashFinal. With pieces of 7 it is the tenth
        // call, bytes 63 to 69, that crosses the block's edge.
        EXPECT_EQ(c.digest, Digest(c.hash, c.message, 63));
    }
}

// Runs each row through the bare block transform, with no chaining, and back again. Equal blocks
// under one key would therefore give equal output here, unlike with EncryptBuffer.
TEST(TCipher, PublishedBlockTransforms) {
    struct Case {
        const TCipherClass& cipher;
        const char* key;
        const char* plain;
        const char* encrypted;
    };
    // The key's length is part of each case. The Rijndael rows give 16, 24 and 32 key bytes for
    // the same plain block and expect the AES-128, AES-192 and AES-256 answers, and one Blowfish
    // row has a key of a single byte, which must not be treated as a longer one.
    const Case cases[] = {
        {TCipher_Rijndael::Class, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {TCipher_Rijndael::Class, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {TCipher_Rijndael::Class, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        {TCipher_Blowfish::Class, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {TCipher_Blowfish::Class, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {TCipher_Blowfish::Class, "f0", "fedcba9876543210", "f9ad597c49db005e"},
        {TCipher_Blowfish::Class, "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210",
         "05044b62fa52d080"},
        {TCipher_1DES::Class, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {TCipher_1DES::Class, "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        // "The qufck brown fox jump" under three keys, block by block.
        {TCipher_3DES::Class, "0123456789abcdef23456789abcdef01456789abcdef0123",
         "54686520717566636b2062726f776e20666f78206a756d70", "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900"},
        {TCipher_Twofish::Class, "00000000000000000000000000000000", "00000000000000000000000000000000",
         "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {TCipher_Twofish::Class, "0123456789abcdeffedcba98765432100011223344556677",
         "00000000000000000000000000000000", "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {TCipher_Twofish::Class, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20"},
        {TCipher_Square::Class, "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
         "7c3491d94994e70f0ec2e7a5ccb5a14f"},
        {TCipher_Square::Class, "80000000000000000000000000000000", "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
         "ffd90e8a92a1b025108168714f7923f7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher.ClassName) + " key " + c.key);
        // An empty password leaves the cipher without a key, so the key it works with is the one
        // SetKeyBytes gives it below.
        TProtectionRef<TCipher> cipher = c.cipher.Create("", nullptr);
        const std::string key = Unhex(c.key);
        cipher->SetKeyBytes(key.data(), static_cast<std::int32_t>(key.size()), nullptr);
        std::string data = Unhex(c.plain);
        // The step is the cipher's own block size: the 24-byte 3DES row takes three calls of 8
        // bytes, the Rijndael rows one call of 16.
        const auto blockSize = static_cast<std::size_t>(cipher->BlockSize());
        for (std::size_t i = 0; i < data.size(); i += blockSize) cipher->EncryptBlock(data.data() + i);
        EXPECT_EQ(c.encrypted, Hex(data));
        // Decryption starts from the bytes just produced, in the same buffer, so it also shows
        // that DecryptBlock works in place.
        for (std::size_t i = 0; i < data.size(); i += blockSize) cipher->DecryptBlock(data.data() + i);
        EXPECT_EQ(c.plain, Hex(data));
    }
}

// Code that sizes keys, buffers and vectors relies on these numbers, so a change to one shows here
// first. 3DES and 3TDES share a 24-byte key and a schedule of 3 x 256 = 768 bytes, and differ in
// the block: 8 bytes against 24.
TEST(TCipher, ClassSizes) {
    struct Case {
        const TCipherClass& cipher;
        std::int32_t key, block, schedule;
    };
    const Case cases[] = {{TCipher_Rijndael::Class, 32, 16, 480}, {TCipher_Blowfish::Class, 56, 8, 4168},
                          {TCipher_1DES::Class, 8, 8, 256},       {TCipher_3DES::Class, 24, 8, 768},
                          {TCipher_3TDES::Class, 24, 24, 768},    {TCipher_Twofish::Class, 32, 16, 4256},
                          {TCipher_Square::Class, 16, 16, 288}};
    for (const Case& c : cases) {
        TProtectionRef<TCipher> cipher = c.cipher.Create("", nullptr);
        EXPECT_EQ(c.key, cipher->KeySize()) << c.cipher.ClassName;
        EXPECT_EQ(c.block, cipher->BlockSize()) << c.cipher.ClassName;
        EXPECT_EQ(c.schedule, cipher->KeyScheduleSize()) << c.cipher.ClassName;
    }
    // A digest's size can be read from the class object without creating a hash.
    EXPECT_EQ(16, THash_MD4::Class.DigestSize);
    EXPECT_EQ(16, THash_RipeMD128::Class.DigestSize);
    EXPECT_EQ(32, THash_RipeMD256::Class.DigestSize);
}

// The chaining mode against a hand-computed answer: AES-128 (the published key
// 00..0f), vector f0..ff, plaintext 00..24 (two blocks and a 5-byte tail):
//   C1 = E(P1 xor F0), F1 = C1 xor F0; C2 = E(P2 xor F1), F2 = C2 xor F1;
//   K = E(F2), C3 = P3 xor K[0..5), F3 = K xor F2.
TEST(TCipher, ChainingModeKnownAnswer) {
    const std::string key = Unhex("000102030405060708090a0b0c0d0e0f");
    const std::string vector = Unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    std::string plain;
    for (int i = 0; i < 37; ++i) plain.push_back(static_cast<char>(i));
    const char* expected = "753d5eacf88ed4c2c30496112e5f2221e892dea3ecaf6291f12f6e11ada8895dba942e81a0";
    const char* feedbackAfter = "f7eb7e5e64f43426f48b134b3dd1e4d2";

    auto cipher = CreateCipher<TCipher_Rijndael>();
    cipher->SetKeyBytes(key.data(), 16, vector.data());
    std::string data = plain;
    // Source and destination are the same buffer, so each plain block has to be taken into the
    // chain before its place is overwritten. The 37 bytes split as 16 + 16 + 5.
    cipher->EncryptBuffer(data.data(), data.data(), 37);
    EXPECT_EQ(expected, Hex(data));
    // The feedback is a whole 16-byte block even though the last piece had only 5 bytes, because
    // F3 is made from all of K and F2.
    EXPECT_EQ(feedbackAfter, Hex(cipher->Feedback(), 16));

    // Into a separate buffer and back, the decryption ends on the same feedback.
    cipher->Done();
    // Done has set the chain back to the vector given to SetKeyBytes. Without it the decryption
    // would start from the feedback left by the encryption and give other bytes.
    std::string decrypted(37, '\0');
    cipher->DecryptBuffer(data.data(), decrypted.data(), 37);
    EXPECT_EQ(plain, decrypted);
    EXPECT_EQ(feedbackAfter, Hex(cipher->Feedback(), 16));

    // The feedback carries across calls: whole blocks first, then the rest.
    cipher->Done();
    data = plain;
    // The split has to fall on a block's edge. Cut at 16, the second call sees 21 bytes, one block
    // and the same 5-byte tail. Cut at 20, the first call would treat 4 bytes as a tail and the
    // result would differ.
    cipher->EncryptBuffer(data.data(), data.data(), 16);
    cipher->EncryptBuffer(data.data() + 16, data.data() + 16, 21);
    EXPECT_EQ(expected, Hex(data));

    // A count of 0 changes nothing.
    cipher->EncryptBuffer(data.data(), data.data(), 0);
    EXPECT_EQ(feedbackAfter, Hex(cipher->Feedback(), 16));
}

// Each stage transforms the three DES blocks, and bytes 4..7 and 8..11 change
// places between stages; rebuilt here from the published DES transform.
TEST(TCipher, ThreeBlockDESExchangesMiddleWords) {
    const std::string key = Unhex("0123456789abcdef23456789abcdef01456789abcdef0123");
    const std::string plain = "The qufck brown fox jump";
    // Runs one stage in place: key k, the 8 bytes at offset 8 * k, is applied to each of the three
    // 8-byte blocks on its own, with no chaining between them.
    auto des = [&](bool encrypt, int k, std::string& block) {
        const auto* keyBytes = reinterpret_cast<const CryptoPP::byte*>(key.data() + 8 * k);
        for (int i = 0; i < 3; ++i) {
            auto* b = reinterpret_cast<CryptoPP::byte*>(block.data() + 8 * i);
            if (encrypt)
                CryptoPP::DES::Encryption(keyBytes, 8).ProcessBlock(b);
            else
                CryptoPP::DES::Decryption(keyBytes, 8).ProcessBlock(b);
        }
    };
    // Swaps the second half of the first block with the first half of the second. On the plain
    // text that would be "qufc" and "k br". The swap is its own inverse, which is why decryption
    // can use the same exchange.
    auto exchange = [](std::string& block) { std::swap_ranges(block.begin() + 4, block.begin() + 8, block.begin() + 8); };
    std::string expected = plain;
    // The stages are encrypt, decrypt, encrypt, each with its own key, and the exchange happens
    // only between stages: twice, not before the first or after the last.
    des(true, 0, expected);
    exchange(expected);
    des(false, 1, expected);
    exchange(expected);
    des(true, 2, expected);

    auto cipher = CreateCipher<TCipher_3TDES>();
    cipher->SetKeyBytes(key.data(), 24, nullptr);
    std::string data = plain;
    cipher->EncryptBlock(data.data());
    EXPECT_EQ(Hex(expected), Hex(data));
    // The third block is plain triple DES (the published answer of its own block).
    EXPECT_EQ("68d5c05dd9b6b900", Hex(data.substr(16)));
    // This is what plain 3DES gives for the first two blocks under the same keys. Getting it here
    // would mean that the exchange had been left out.
    EXPECT_NE("a826fd8ce53b855fcce21c8112256fe6", Hex(data.substr(0, 16)));
    // Decryption has to undo the stages from the last key to the first, with the exchanges between
    // them.
    cipher->DecryptBlock(data.data());
    EXPECT_EQ(plain, data);
}

TEST(TCipher, PasswordKeyIsHashPrefixZeroPadded) {
    // The password's bytes are hashed as they are (here Windows-1252 e-acute).
    const std::string password = "Caf\xE9 2024";
    // Both digests belong to the password above, so a change to the password needs both worked out
    // again.
    const std::string rmd128 = Unhex("c5b3849696217b85191dd80363ea4cbc");
    const std::string rmd256 = Unhex("ad62d536f9dd550a2c5d12ff613f592226266309814c5bb1d6ba65fe0db3a7fc");
    struct Case {
        const TCipherClass& cipher;
        const THashClass& hash;
        std::string key;
    };
    // Each key is what the digest should become for that cipher. A 16-byte digest is cut to 8
    // bytes for 1DES and filled with 8 zero bytes to 24 for 3TDES. Blowfish can take 56 bytes, but
    // its row holds just the 32 digest bytes: it repeats a short key, so zeros added to the end
    // would give a different cipher.
    const Case cases[] = {
        {TCipher_Rijndael::Class, THash_RipeMD128::Class, rmd128},
        {TCipher_Rijndael::Class, THash_RipeMD256::Class, rmd256},
        {TCipher_1DES::Class, THash_RipeMD128::Class, rmd128.substr(0, 8)},
        {TCipher_3TDES::Class, THash_RipeMD128::Class, rmd128 + std::string(8, '\0')},
        {TCipher_Blowfish::Class, THash_RipeMD256::Class, rmd256},
        {TCipher_Twofish::Class, THash_RipeMD128::Class, rmd128},
        {TCipher_Square::Class, THash_RipeMD128::Class, rmd128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher.ClassName) + " " + c.hash.ClassName);
        // The hash is chosen before the password is handed over, since the key is made from the
        // password with that hash.
        TProtectionRef<TCipher> fromPassword = c.cipher.Create("", nullptr);
        fromPassword->SetKeyHash(&c.hash);
        fromPassword->SetKeyFromPassword(password, nullptr);
        TProtectionRef<TCipher> fromBytes = c.cipher.Create("", nullptr);
        fromBytes->SetKeyBytes(c.key.data(), static_cast<std::int32_t>(c.key.size()), nullptr);
        const auto blockSize = static_cast<std::size_t>(fromBytes->BlockSize());
        // Neither cipher is given a vector, so both have to arrive at the same one from the same
        // key, whichever way the key came in.
        EXPECT_EQ(Hex(fromBytes->Vector(), blockSize), Hex(fromPassword->Vector(), blockSize));

        // The two keys are compared through their effect: the same block encrypted by both ciphers
        // must come out equal.
        std::string a(blockSize, 'x');
        std::string b = a;
        fromPassword->EncryptBlock(a.data());
        fromBytes->EncryptBlock(b.data());
        EXPECT_EQ(Hex(b), Hex(a));
        // The digest held by the key hash no longer shows the key.
        EXPECT_NE(Hex(c.key), Hex(fromPassword->KeyHashObject()->DigestPointer(), c.key.size()));
    }
}

TEST(TCipher, WipeLeavesTheEngineVector) {
    for (const TCipherClass* cipherClass : AllCipherClasses) {
        SCOPED_TRACE(cipherClass->ClassName);
        // A password that is not empty keys the cipher as it is created, so there is something to
        // wipe.
        TProtectionRef<TCipher> cipher = cipherClass->Create("secret", nullptr);
        ASSERT_TRUE(cipher->Initialized());
        cipher->WipeState();
        EXPECT_FALSE(cipher->Initialized());
        // The cast is needed because 0xA5 is above the range of a signed char.
        const std::string wiped(static_cast<std::size_t>(cipher->BlockSize()), static_cast<char>(0xA5));
        EXPECT_EQ(Hex(wiped), Hex(cipher->Vector(), wiped.size()));
        EXPECT_EQ(Hex(wiped), Hex(cipher->Feedback(), wiped.size()));
        // Keyed with its own vector as the IV, the cipher keeps that constant block.
        cipher->SetKeyFromPassword("secret", cipher->Vector());
        // The vector passed in is the pointer that Vector() returned, so setting up the key must
        // not disturb those bytes before they are taken as the IV.
        EXPECT_EQ(Hex(wiped), Hex(cipher->Vector(), wiped.size()));
    }
    // The loop above spells the byte out; this ties the named constant to the same value.
    EXPECT_EQ(0xA5, CipherWipedVectorByte);
}

TEST(TCipher, UseBeforeKeySetupRaisesCipherError3) {
    for (const TCipherClass* cipherClass : AllCipherClasses) {
        SCOPED_TRACE(cipherClass->ClassName);
        TProtectionRef<TCipher> cipher = cipherClass->Create("", nullptr);
        std::string block(static_cast<std::size_t>(cipher->BlockSize()), 'x');
        // The message starts with the class's own name, so it is built anew for each cipher.
        const std::string message = std::string(cipherClass->ClassName) +
                                    " is not initialized call Init() or InitKey() before.";
        // Runs the call and wants an ECipherException with the right code and text. A call that
        // returns normally is recorded as a failure, and an exception of another type leaves the
        // lambda and fails the test.
        auto expectError = [&](auto&& call) {
            try {
                call();
                ADD_FAILURE() << "no error";
            } catch (const ECipherException& e) {
                EXPECT_EQ(CipherErrorNotInitialized, e.CipherError);
                EXPECT_EQ(message, e.what());
            }
        };
        expectError([&] { cipher->EncryptBuffer(block.data(), block.data(), 1); });
        // A count of 0 raises as well, though on a keyed cipher it does nothing: the check for a
        // key comes before the count is looked at.
        expectError([&] { cipher->DecryptBuffer(block.data(), block.data(), 0); });
        expectError([&] { cipher->EncryptBlock(block.data()); });
        expectError([&] { cipher->TransformBuffer(block.data(), 1, paEncode); });
        // The block still holds its first contents, so each call refused before writing to it.
        EXPECT_EQ(std::string(block.size(), 'x'), block);
    }
}

// Square uses 16 key bytes, so 40 bytes and their first 16 must give the same cipher, without an
// error for the longer key.
TEST(TCipher, KeyBytesBeyondKeySizeAreIgnored) {
    const std::string key(40, '\x11');
    auto full = CreateCipher<TCipher_Square>();
    full->SetKeyBytes(key.data(), 40, nullptr);
    auto cut = CreateCipher<TCipher_Square>();
    cut->SetKeyBytes(key.data(), 16, nullptr);
    std::string a(16, 'q'), b(16, 'q');
    full->EncryptBlock(a.data());
    cut->EncryptBlock(b.data());
    EXPECT_EQ(Hex(b), Hex(a));
    // An empty Blowfish key keys the initial tables unchanged, like one zero byte.
    auto empty = CreateCipher<TCipher_Blowfish>();
    // A null key pointer is accepted when the length is 0, and the cipher still counts as keyed:
    // EncryptBlock below does not raise.
    empty->SetKeyBytes(nullptr, 0, nullptr);
    auto zero = CreateCipher<TCipher_Blowfish>();
    // The length is passed on its own because the key is a zero byte, which would end a C string.
    // Blowfish XORs the repeated key into its subkeys, so zero bytes leave them as they were.
    zero->SetKeyBytes("\0", 1, nullptr);
    std::string c(8, 'q'), d(8, 'q');
    empty->EncryptBlock(c.data());
    zero->EncryptBlock(d.data());
    EXPECT_EQ(Hex(d), Hex(c));
}

TEST(TCipher, PassProtocolChainsCiphers) {
    auto inner = CreateCipher<TCipher_Twofish>("inner");
    auto outer = CreateCipher<TCipher_Rijndael>("outer", inner.get());
    // 100 bytes are six 16-byte blocks and a 4-byte tail, so both ciphers also go through their
    // tail step.
    std::string data(100, 'z');
    std::string expected = data;
    // Encoding passes the buffer on first, so the inner cipher works first.
    auto refInner = CreateCipher<TCipher_Twofish>("inner");
    auto refOuter = CreateCipher<TCipher_Rijndael>("outer");
    // The order matters, since the two ciphers do not commute: the inner one encrypts the plain
    // bytes and the outer one encrypts its result.
    refInner->EncryptBuffer(expected.data(), expected.data(), 100);
    refOuter->EncryptBuffer(expected.data(), expected.data(), 100);

    EXPECT_EQ(100, outer->TransformBuffer(data.data(), 100, paEncode));
    EXPECT_EQ(Hex(expected), Hex(data));
    // Each pass restarts the chains, so decoding gives the input back.
    outer->TransformBuffer(data.data(), 100, paDecode);
    // To get here, decoding had to run the other way round, taking off the outer layer before the
    // inner cipher saw the buffer.
    EXPECT_EQ(std::string(100, 'z'), data);
    // A disabled action leaves the buffer to the chained object alone.
    outer->SetActions(AllPassActions & ~(1u << paEncode));
    outer->TransformBuffer(data.data(), 100, paEncode);
    std::string innerOnly(100, 'z');
    // refInner has already encrypted 100 bytes, so its chain must be put back to the start before
    // it can stand for a new pass.
    refInner->Done();
    refInner->EncryptBuffer(innerOnly.data(), innerOnly.data(), 100);
    EXPECT_EQ(Hex(innerOnly), Hex(data));
}

// One TransformBuffer call with paDigest covers starting, feeding and finishing the hash, so the
// digest can be read at once. The buffer is only read.
TEST(THash, DigestPass) {
    TProtectionRef<THash> hash = THash_RipeMD128::Class.Create();
    std::string data = "message digest";
    hash->TransformBuffer(data.data(), static_cast<std::int32_t>(data.size()), paDigest);
    EXPECT_EQ("message digest", data);
    EXPECT_EQ("9e327b3d6e523062afc1132d7df9d1b8", Hex(hash->DigestPointer(), 16));
}

TEST(TProtection, TransformStreamInPlaceChunkByChunk) {
    std::string plain;
    // 251 is prime, so the pattern never lines up with 16-byte blocks or 4096-byte chunks, and a
    // block or chunk in the wrong place changes the result.
    for (int i = 0; i < 10000; ++i) plain.push_back(static_cast<char>(i % 251));
    TQUVMemoryStream stream;
    stream.Write(plain.data(), 10000);

    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    // The hook is shared by all transforms and refers to the local vector, so it is cleared
    // straight after the pass it watches. Left set, it would add the later passes' steps and
    // outlive the vector.
    ProtectionProgress = [&](TProtection*, std::int64_t current, std::int64_t maximum) {
        progress.emplace_back(current, maximum);
    };
    auto cipher = CreateCipher<TCipher_Rijndael>("secret");
    // With no destination the stream is rewritten in place, and -1 stands for its whole length, as
    // the maximum of 10000 in the steps shows.
    cipher->TransformStream(&stream, nullptr, paEncode, -1);
    ProtectionProgress = nullptr;

    // 4096 is a whole number of blocks, so the chunks chain like one buffer.
    std::string expected = plain;
    auto reference = CreateCipher<TCipher_Rijndael>("secret");
    reference->EncryptBuffer(expected.data(), expected.data(), 10000);
    ASSERT_EQ(10000, stream.Size());
    EXPECT_EQ(Hex(expected), Hex(stream.Buffer(), 10000));
    // One step comes at the start and one after each chunk: 4096, 4096 and the remaining 1808
    // bytes. The closing pair of zeros tells a listener that the pass is over.
    const std::vector<std::pair<std::int64_t, std::int64_t>> steps = {
        {0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}};
    EXPECT_EQ(steps, progress);

    // A 24-byte block does not divide 4096: each chunk ends on a short tail,
    // and decoding chunk by chunk undoes it.
    auto tdes = CreateCipher<TCipher_3TDES>("secret");
    // 4096 is 170 blocks of 24 and 16 bytes over, so each full chunk ends on a 16-byte tail.
    // Decoding has to cut the stream at the same places to find those tails again.
    tdes->TransformStream(&stream, nullptr, paEncode, -1);
    tdes->TransformStream(&stream, nullptr, paDecode, -1);
    // The layers come off in reverse order: the 3TDES one is already gone, and this removes the
    // Rijndael one put on first.
    cipher->TransformStream(&stream, nullptr, paDecode, -1);
    EXPECT_EQ(Hex(plain), Hex(stream.Buffer(), 10000));

    // A digest pass reads every chunk and writes nothing.
    TQUVMemoryStream million;
    const std::string a(1000000, 'a');
    million.Write(a.data(), 1000000);
    TProtectionRef<THash> hash = THash_RipeMD128::Class.Create();
    hash->TransformStream(&million, nullptr, paDigest, -1);
    // The same digest as for the million-byte message in PublishedDigests, reached here through
    // chunks read from a stream.
    EXPECT_EQ("4a7f5723f954eba1216c9d8f6320431f", Hex(hash->DigestPointer(), 16));
    EXPECT_EQ(a, std::string(reinterpret_cast<const char*>(million.Buffer()), 1000000));
}

TEST(TProtection, TransformFileAndString) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("quv-transform-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string sourceName = (folder / "source.bin").string();
    const std::string destName = (folder / "dest.bin").string();
    const std::string plain(5000, 'p');
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before TransformFile opens it.
    std::ofstream(sourceName, std::ios::binary) << plain;
    std::ofstream(destName, std::ios::binary) << std::string(9000, 'x');
    auto read = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    auto cipher = CreateCipher<TCipher_Blowfish>("secret");
    cipher->TransformFile(sourceName, destName, paEncode);
    std::string expected = plain;
    // One call over the whole buffer gives the file's bytes because 4096 is 512 blocks of 8: the
    // chunk edge falls between blocks and the chain runs on.
    CreateCipher<TCipher_Blowfish>("secret")->EncryptBuffer(expected.data(), expected.data(), 5000);
    EXPECT_EQ(plain, read(sourceName));
    EXPECT_EQ(Hex(expected), Hex(read(destName)));   // the longer old dest is cut

    // A blank dest, or another name of the same file, transforms in place.
    cipher->TransformFile(destName, " ", paDecode);
    EXPECT_EQ(plain, read(destName));
    // The path differs as text but names the same file. Taken for a separate destination, it would
    // be emptied before its bytes were read.
    cipher->TransformFile(destName, (folder / "." / "dest.bin").string(), paEncode);
    EXPECT_EQ(Hex(expected), Hex(read(destName)));
    std::filesystem::remove_all(folder);

    // The encrypted bytes come back as text: 9 bytes give 18 characters, two for each byte, and
    // decoding with the same format number reads them back.
    const std::string encoded = cipher->TransformString("Tessaline", paEncode, 16);
    EXPECT_EQ(18u, encoded.size());
    EXPECT_EQ("Tessaline", cipher->TransformString(encoded, paDecode, 16));
    // An empty string has nothing to transform and gives an empty string, not an error.
    EXPECT_EQ("", cipher->TransformString("", paEncode, 16));
}
