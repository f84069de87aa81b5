/*
 * Turns a start-up password into a salted PBKDF2 text and checks a typed password against a stored
 * one. The text holds the scheme, the iteration count, the salt and the hash, divided by '$', so a
 * check can repeat the derivation from the text alone. CheckStartupPassword also accepts a stored
 * value without the scheme prefix and compares it directly.
 */
#include "StartupPassword.h"

#include <crypto++/hex.h>
#include <crypto++/misc.h>
#include <crypto++/osrng.h>
#include <crypto++/pwdbased.h>
#include <crypto++/sha.h>

#include <charconv>
#include <vector>

namespace {

// The closing '$' is part of the prefix, so what follows begins with the count.
const std::string_view Scheme = "pbkdf2-sha256$";
// Written as 32 hex digits, the hash as 64. Changing either size makes existing hashes fail in
// FromHex.
constexpr std::size_t SaltBytes = 16;
constexpr std::size_t HashBytes = 32;
// A stored count above this would stall the start: refused as damaged.
constexpr std::uint32_t MostIterations = 10'000'000;

std::string Hex(const CryptoPP::byte* data, std::size_t size)
{
    std::string text;
    // The source pumps everything during construction, so text is complete on the next line.
    // Crypto++ filters own what is attached to them, which is why nothing is deleted here; false
    // selects lower case.
    CryptoPP::StringSource source(data, size, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(text), false));
    return text;
}

// The bytes of `size` written as lower- or upper-case hex digits, or none.
bool FromHex(std::string_view text, std::size_t size, std::vector<CryptoPP::byte>& bytes)
{
    if (text.size() != size * 2)
        return false;
    bytes.assign(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        // from_chars stops at the first non-hex character without an error: "1g" would read as 1,
        // so the end is checked too.
        if (error != std::errc() || end != text.data() + 2 * i + 2)
            return false;
        bytes[i] = static_cast<CryptoPP::byte>(value);
    }
    return true;
}

void Derive(std::string_view password, const CryptoPP::byte* salt, std::uint32_t iterations, CryptoPP::byte* out)
{
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
    // The last 0 sets no time limit, leaving the iteration count alone to fix the work; a check
    // must reproduce it exactly.
    kdf.DeriveKey(out, HashBytes, 0, reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(), salt,
                  SaltBytes, iterations, 0);
}

} // namespace

std::string HashStartupPassword(std::string_view password, std::uint32_t iterations)
{
    CryptoPP::byte salt[SaltBytes];
    CryptoPP::AutoSeededRandomPool random;
    // A fresh salt each time means the same password gives a different text on every call.
    random.GenerateBlock(salt, sizeof salt);
    CryptoPP::byte hash[HashBytes];
    Derive(password, salt, iterations, hash);
    return std::string(Scheme) + std::to_string(iterations) + "$" + Hex(salt, SaltBytes) + "$" + Hex(hash, HashBytes);
}

bool IsStartupPasswordHash(std::string_view stored)
{
    // substr shortens itself for a shorter text, so an empty value simply compares unequal.
    return stored.substr(0, Scheme.size()) == Scheme;
}

bool SameSecret(std::string_view a, std::string_view b)
{
    // Digests of equal size, compared in full, whatever the lengths.
    CryptoPP::byte da[CryptoPP::SHA256::DIGESTSIZE], db[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(da, reinterpret_cast<const CryptoPP::byte*>(a.data()), a.size());
    CryptoPP::SHA256().CalculateDigest(db, reinterpret_cast<const CryptoPP::byte*>(b.data()), b.size());
    return CryptoPP::VerifyBufsEqual(da, db, sizeof da);
}

bool CheckStartupPassword(std::string_view typed, std::string_view stored)
{
    if (!IsStartupPasswordHash(stored))
        return SameSecret(typed, stored);
    std::string_view rest = stored.substr(Scheme.size());
    const std::size_t first = rest.find('$');
    // A missing first '$' is carried on as npos, since npos + 1 would wrap to 0 and restart the
    // search.
    const std::size_t second = first == std::string_view::npos ? first : rest.find('$', first + 1);
    if (second == std::string_view::npos)
        return false;
    const std::string_view count = rest.substr(0, first);
    std::uint32_t iterations = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), iterations);
    // The count must be digits throughout, from 1 to MostIterations.
    if (error != std::errc() || end != count.data() + count.size() || iterations == 0 || iterations > MostIterations)
        return false;
    std::vector<CryptoPP::byte> salt, expected;
    // An extra '$' would land in the hash part and fail its length check.
    if (!FromHex(rest.substr(first + 1, second - first - 1), SaltBytes, salt) ||
        !FromHex(rest.substr(second + 1), HashBytes, expected))
        return false;
    CryptoPP::byte hash[HashBytes];
    Derive(typed, salt.data(), iterations, hash);
    return CryptoPP::VerifyBufsEqual(hash, expected.data(), HashBytes);
}
