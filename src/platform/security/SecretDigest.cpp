/*
 * Turns a secret into a text of four fields joined by '$', and later checks a secret against such
 * a text. Making and verifying share one derivation, so the same secret, salt and count give the
 * same hash; verifying takes salt and count from the parsed text, not from the current work
 * factor. The parser decides alone which texts are accepted, and the form check runs it without
 * the slow derivation. The only mutable shared state is the atomic work factor.
 */
#include "platform/security/SecretDigest.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/security/Base64.h"

namespace platform {
namespace {

using security_detail::decodeBase64;
using security_detail::encodeBase64;

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMaxSaltBytes = 1024;

struct ParsedDigest {
    unsigned iterations = 0;
    std::string salt;
    std::string hash;
};

std::optional<ParsedDigest> parse(std::string_view digest)
{
    std::vector<std::string_view> parts;
    // Empty fields are kept: "a$$b" gives three parts with an empty middle one, and a text without
    // '$' gives one part.
    for (;;) {
        const auto dollar = digest.find('$');
        parts.push_back(digest.substr(0, dollar));
        if (dollar == std::string_view::npos)
            break;
        digest.remove_prefix(dollar + 1);
    }
    if (parts.size() != 4 || parts[0] != kScheme)
        return std::nullopt;
    const auto &count = parts[1];
    // Nine digits reach at most 999999999, which fits the unsigned field, so from_chars below
    // cannot overflow. Refusing a leading zero leaves one spelling for each count.
    if (count.empty() || count.size() > 9 || count.front() == '0' ||
        !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    ParsedDigest parsed;
    std::from_chars(count.data(), count.data() + count.size(), parsed.iterations);
    if (parsed.iterations < 1 || parsed.iterations > SecretDigest::kMaxIterations)
        return std::nullopt;
    auto salt = decodeBase64(parts[2]);
    auto hash = decodeBase64(parts[3]);
    // The exact hash length matters because verify compares kHashBytes bytes without looking at
    // the string's size.
    if (!salt || salt->empty() || salt->size() > kMaxSaltBytes || !hash || hash->size() != kHashBytes)
        return std::nullopt;
    parsed.salt = std::move(*salt);
    parsed.hash = std::move(*hash);
    return parsed;
}

// The caller provides kHashBytes bytes at out and has already limited the secret to INT32_MAX,
// since its length is cast to int.
bool derive(std::string_view secret, const std::string &salt, unsigned iterations, unsigned char *out)
{
    // An empty string_view may hold a null pointer, so a valid one is passed with length 0.
    static const char kEmpty[] = "";
    return PKCS5_PBKDF2_HMAC(secret.empty() ? kEmpty : secret.data(), static_cast<int>(secret.size()),
                             reinterpret_cast<const unsigned char *>(salt.data()), static_cast<int>(salt.size()),
                             static_cast<int>(iterations), EVP_sha256(), static_cast<int>(kHashBytes), out) == 1;
}

std::atomic<unsigned> gWorkFactor{SecretDigest::kDefaultIterations};

} // namespace

unsigned SecretDigest::workFactor()
{
    return gWorkFactor.load();
}

void SecretDigest::setWorkFactor(unsigned iterations)
{
    gWorkFactor.store(std::clamp(iterations, 1u, kMaxIterations));
}

std::string SecretDigest::make(std::string_view secret)
{
    return make(secret, workFactor());
}

std::string SecretDigest::make(std::string_view secret, unsigned iterations)
{
    // Keeps the written count within what parse accepts: 0 becomes 1, and 20000000 becomes
    // 10000000.
    iterations = std::clamp(iterations, 1u, kMaxIterations);
    if (secret.size() > static_cast<std::size_t>(INT32_MAX))
        throw std::runtime_error("secret too long");
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random bytes for a salt");
    unsigned char hash[kHashBytes];
    if (!derive(secret, salt, iterations, hash))
        throw std::runtime_error("PBKDF2 failed");
    std::string digest = std::string(kScheme) + "$" + std::to_string(iterations) + "$" + encodeBase64(salt) + "$" +
                         encodeBase64(std::string_view(reinterpret_cast<const char *>(hash), kHashBytes));
    // Wipes the stack copy; a plain memset here could be optimised away.
    OPENSSL_cleanse(hash, sizeof hash);
    return digest;
}

bool SecretDigest::verify(std::string_view secret, std::string_view digest)
{
    const auto parsed = parse(digest);
    if (!parsed || secret.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    unsigned char hash[kHashBytes];
    if (!derive(secret, parsed->salt, parsed->iterations, hash))
        return false;
    const bool same = CRYPTO_memcmp(hash, parsed->hash.data(), kHashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

bool SecretDigest::isWellFormed(std::string_view digest)
{
    return parse(digest).has_value();
}

} // namespace platform
