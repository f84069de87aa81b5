// The start-up password as it is kept in Companies.CompaniesPassword: a
// salted PBKDF2-HMAC-SHA256 hash, written
//   pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>
// A database from an older version may hold the password as clear text;
// it still checks, and the caller then replaces it by its hash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// OWASP's figure for PBKDF2-HMAC-SHA256 (2023).
inline constexpr std::uint32_t StartupPasswordIterations = 600000;

// A new hash of `password` (the engine's Windows-1252 text) with a fresh
// random salt.
std::string HashStartupPassword(std::string_view password, std::uint32_t iterations = StartupPasswordIterations);

// Whether `stored` is written as a hash (well formed or not): anything else
// is an older file's clear text.
bool IsStartupPasswordHash(std::string_view stored);

// Whether `typed` is the password `stored` keeps, hash or clear text. A hash
// that is not well formed, or asks for more iterations than a start can
// afford, matches nothing.
bool CheckStartupPassword(std::string_view typed, std::string_view stored);

// Whether two secrets are equal, in a time that depends on neither.
bool SameSecret(std::string_view a, std::string_view b);
