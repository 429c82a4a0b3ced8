// Digests of secrets that are only ever compared, never sent anywhere: the
// passcode, the answers to the security questions, the built-in FTP server's
// account password. A digest is salted PBKDF2-HMAC-SHA256 (OpenSSL) in one
// self-describing text:
//
//     pbkdf2-sha256$ITERATIONS$SALT$HASH
//
// with a random 16-byte salt and a 32-byte hash, both in standard base64.
// The iteration count travels with the digest, so digests made with an
// earlier count still verify after the default grows.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class SecretDigest {
public:
    // The work factor of new digests.
    static constexpr unsigned kDefaultIterations = 600000;
    // verify refuses digests that claim more work than this (a damaged or
    // hostile digest must not stall the caller).
    static constexpr unsigned kMaxIterations = 10000000;

    // A new digest of the secret with a fresh random salt: two digests of
    // one secret differ. Without a count, the current work factor is used
    // (see setWorkFactor). The count is clamped to 1..kMaxIterations. Throws
    // std::runtime_error only when the system's random source or OpenSSL
    // fails.
    static std::string make(std::string_view secret);
    static std::string make(std::string_view secret, unsigned iterations);

    // The iteration count make(secret) uses: kDefaultIterations unless
    // changed. Tests lower it so that the many digests they make are quick
    // (each digest keeps its own count, so nothing else changes); the
    // application never calls setWorkFactor. Thread-safe.
    static unsigned workFactor();
    static void setWorkFactor(unsigned iterations);

    // True when the digest was made from this secret. Compares in constant
    // time (CRYPTO_memcmp); a malformed digest answers false.
    static bool verify(std::string_view secret, std::string_view digest);

    // True when the text has the form of a digest made by make().
    static bool isWellFormed(std::string_view digest);
};

} // namespace platform
