/*
 * Checks the text form of salted PBKDF2 digests and the rules for verifying them. A digest has
 * four fields parted by dollar signs: scheme, iteration count, salt and hash. Some tests make
 * digests and verify them again, others use fixed ones from another implementation or broken ones
 * that must be refused. The default work factor is shared state, so a test that changes it first
 * saves the old value and puts it back.
 */
#include "platform/security/SecretDigest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using platform::SecretDigest;

namespace {

// Cuts at each dollar sign and keeps empty fields: "a$$b" gives "a", "" and "b", and text without
// a dollar sign gives one part.
std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dollar = s.find('$', start);
        // For the last field dollar is npos, so the length is larger than what is left and substr
        // stops at the end of the text.
        parts.push_back(s.substr(start, dollar - start));
        if (dollar == std::string::npos)
            return parts;
        start = dollar + 1;
    }
}

} // namespace

TEST(SecretDigestTest, DigestHasTheSchemeTheCountASaltAndAHash)
{
    const unsigned saved = SecretDigest::workFactor();
    // Sets the real default, since the test program may run with a lower factor. The old one is
    // restored before the first ASSERT, which could end the test early.
    SecretDigest::setWorkFactor(SecretDigest::kDefaultIterations);
    const std::string digest = SecretDigest::make("1234");
    SecretDigest::setWorkFactor(saved);
    const auto parts = split(digest);
    ASSERT_EQ(parts.size(), 4u) << digest;
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1], std::to_string(SecretDigest::kDefaultIterations));
    // Base64 writes 4 characters for each 3 bytes begun: 16 bytes make 6 groups, or 24 characters,
    // and 32 bytes make 11 groups, or 44.
    EXPECT_EQ(parts[2].size(), 24u) << "16 salt bytes in base64";
    EXPECT_EQ(parts[3].size(), 44u) << "32 hash bytes in base64";
    EXPECT_EQ(digest.find("1234"), std::string::npos);
    EXPECT_TRUE(SecretDigest::isWellFormed(digest));
    EXPECT_TRUE(SecretDigest::verify("1234", digest));
}

TEST(SecretDigestTest, VerifiesTheRightSecretOnly)
{
    // The explicit count replaces the work factor for this one call, so no shared state changes.
    const std::string digest = SecretDigest::make("correct horse", 1000);
    EXPECT_TRUE(SecretDigest::verify("correct horse", digest));
    // Near misses: one letter missing, changed, in the other case or added as a space. They would
    // show a comparison that stops early or trims its input.
    const char *wrong[] = {"correct hors", "correct horsf", "Correct horse", "correct horse ", "", "x"};
    for (const char *secret : wrong)
        EXPECT_FALSE(SecretDigest::verify(secret, digest)) << secret;

    // An empty secret is allowed and gets a normal digest, which only the empty secret verifies.
    const std::string empty = SecretDigest::make("", 1000);
    EXPECT_TRUE(SecretDigest::verify("", empty));
    EXPECT_FALSE(SecretDigest::verify(" ", empty));
}

TEST(SecretDigestTest, SaltsDifferSoEqualSecretsGiveDifferentDigests)
{
    const std::string a = SecretDigest::make("same passcode", 1000);
    const std::string b = SecretDigest::make("same passcode", 1000);
    EXPECT_NE(a, b);
    // The salts themselves must differ; without fresh ones, equal secrets could be recognised by
    // their equal digests.
    EXPECT_NE(split(a)[2], split(b)[2]);
    EXPECT_TRUE(SecretDigest::verify("same passcode", a));
    EXPECT_TRUE(SecretDigest::verify("same passcode", b));
}

TEST(SecretDigestTest, VerifiesDigestsMadeByAnotherImplementation)
{
    // Made with Python's hashlib.pbkdf2_hmac("sha256", secret, b"0123456789abcdef", count, 32).
    EXPECT_TRUE(SecretDigest::verify(
        "correct horse battery staple",
        "pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$yqSq2SygY1sB4EcH9f2FG0JTMES+wqLsOT5YmiRBplI="));
    // The secret is hashed as its UTF-8 bytes, so letters outside ASCII must give the same result
    // as in Python. The count of 1 is the lowest accepted.
    EXPECT_TRUE(SecretDigest::verify(
        "pässwörd", "pbkdf2-sha256$1$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8="));
    EXPECT_FALSE(SecretDigest::verify(
        "passwörd", "pbkdf2-sha256$1$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8="));
    // The count is part of the digest: the same salt and hash with another
    // count do not verify.
    EXPECT_FALSE(SecretDigest::verify(
        "correct horse battery staple",
        "pbkdf2-sha256$1001$MDEyMzQ1Njc4OWFiY2RlZg==$yqSq2SygY1sB4EcH9f2FG0JTMES+wqLsOT5YmiRBplI="));
}

TEST(SecretDigestTest, MalformedDigestsNeverVerify)
{
    const std::string good = "pbkdf2-sha256$1$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=";
    // Shows that the pattern is valid, so each altered copy below fails because of its alteration.
    ASSERT_TRUE(SecretDigest::verify("pässwörd", good));
    // Besides text that is no digest, the list has another scheme, counts that are zero,
    // zero-padded, negative, too large or no number, an empty salt, wrong base64 padding, a stray
    // space and a fifth field.
    const std::string bad[] = {
        "",
        "pässwörd",
        "pbkdf2-sha256$",
        "pbkdf2-sha1$1$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$0$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$01$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$-1$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$99999999$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$x$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$1$$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$1$MDEyMzQ1Njc4OWFiY2RlZg=$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$1$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7bu==",
        "pbkdf2-sha256$1$MDEyMzQ1Njc4OWFiY2RlZg==$ 6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=",
        "pbkdf2-sha256$1$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8=$extra",
    };
    for (const auto &digest : bad) {
        EXPECT_FALSE(SecretDigest::isWellFormed(digest)) << digest;
        EXPECT_FALSE(SecretDigest::verify("pässwörd", digest)) << digest;
    }
}

TEST(SecretDigestTest, IterationCountIsClampedAndStored)
{
    const unsigned saved = SecretDigest::workFactor();
    SecretDigest::setWorkFactor(1234);
    EXPECT_EQ(split(SecretDigest::make("a"))[1], "1234");
    SecretDigest::setWorkFactor(0);
    // A factor of 0 would mean no hashing rounds at all, so it is raised to 1.
    EXPECT_EQ(SecretDigest::workFactor(), 1u);
    SecretDigest::setWorkFactor(saved);

    // A count passed directly has the same lower limit as the work factor.
    EXPECT_EQ(split(SecretDigest::make("a", 0))[1], "1");
    EXPECT_EQ(split(SecretDigest::make("a", 2500))[1], "2500");
    // The highest count is itself still allowed. Only the form is checked, because verifying would
    // run all those rounds.
    const std::string slowest = std::to_string(SecretDigest::kMaxIterations);
    EXPECT_TRUE(SecretDigest::isWellFormed("pbkdf2-sha256$" + slowest +
                                           "$MDEyMzQ1Njc4OWFiY2RlZg==$6Wyzk+4n0hg0b/0v6EEgxjZfAraUVAJT4CgwrV7buN8="));
}
