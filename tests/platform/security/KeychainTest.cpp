/*
 * Exercises a store that keeps secrets in one file, either as passwords that can be read back or
 * as digests that can only be verified. The tests work in temporary folders and look at both
 * sides: what a Keychain object answers, and which bytes, names and modes it leaves on disk. The
 * file holds the state, so a second object on the same folder must see what the first one wrote.
 * Writing calls return an optional error, so ASSERT_FALSE on them means success, while a failed
 * read answers empty and leaves its reason in lastError().
 */
#include "platform/security/Keychain.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/Container.h"
#include "platform/security/SecretDigest.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TempDir.h"

using platform::Keychain;
using testsupport::ScopedContainer;
using testsupport::TempDir;

namespace {

// Gives the raw bytes past the Keychain. A file that cannot be opened reads as empty, so
// comparisons should be against content known not to be empty.
std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content directly, to plant damage or leftovers. The stream closes on return,
// so the next read sees all the bytes.
void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Uses lstat, so a link would show its own mode and not its target's. The mask drops the file type
// bits, which lets the result be compared with plain octal such as 0600.
mode_t modeOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Also true for a link whose target is gone, since lstat does not follow it.
bool exists(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Restores the umask when the test ends.
struct ScopedUmask {
    // umask() returns the mask it replaces, which is the value to put back. The mask belongs to
    // the whole process, so it also affects other threads while this object lives.
    explicit ScopedUmask(mode_t mask) : saved(umask(mask)) {}
    ~ScopedUmask() { umask(saved); }
    mode_t saved;
};

// Digests at a low work factor keep these tests quick; the real factor is
// covered by the digest tests.
class QuickDigests : public ::testing::Environment {
public:
    // Runs once before the first test and has no matching TearDown, so the low factor stays for
    // the whole test program.
    void SetUp() override { platform::SecretDigest::setWorkFactor(1000); }
};
// The variable exists only to register the environment during static initialisation, before the
// tests start. GoogleTest owns the object and deletes it.
const auto *const kQuickDigests = ::testing::AddGlobalTestEnvironment(new QuickDigests);

} // namespace

TEST(KeychainTest, StoresPasswordsByServiceAndAccount)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    // Neither the folder nor the file exists yet, so this read must cope with both missing.
    EXPECT_FALSE(keychain.password("Mordax.ServerPassword", "server-1").has_value());
    EXPECT_TRUE(keychain.allAccounts("Mordax.ServerPassword").empty());
    EXPECT_FALSE(keychain.lastError().has_value()) << "a missing keychain is empty, not an error";

    ASSERT_FALSE(keychain.setPassword("Mordax.ServerPassword", "server-2", "s3cret"));
    ASSERT_FALSE(keychain.setPassword("Mordax.ServerPassword", "server-1", "other"));
    // The same account under another service is an item of its own: the key is the pair, not the
    // account alone.
    ASSERT_FALSE(keychain.setPassword("Other.Service", "server-1", "unrelated"));
    EXPECT_EQ(keychain.password("Mordax.ServerPassword", "server-2"), "s3cret");
    EXPECT_EQ(keychain.password("Mordax.ServerPassword", "server-1"), "other");
    EXPECT_EQ(keychain.password("Other.Service", "server-1"), "unrelated");
    EXPECT_FALSE(keychain.password("Other.Service", "server-2").has_value());
    // The accounts come back sorted, although server-2 was stored first.
    EXPECT_EQ(keychain.allAccounts("Mordax.ServerPassword"), (std::vector<std::string>{"server-1", "server-2"}));
    EXPECT_EQ(keychain.allAccounts("Other.Service"), (std::vector<std::string>{"server-1"}));
    EXPECT_TRUE(keychain.hasItem("Other.Service", "server-1"));

    ASSERT_FALSE(keychain.setPassword("Mordax.ServerPassword", "server-2", "changed"));
    EXPECT_EQ(keychain.password("Mordax.ServerPassword", "server-2"), "changed");
    EXPECT_EQ(keychain.allAccounts("Mordax.ServerPassword").size(), 2u) << "replacing adds no second item";
}

TEST(KeychainTest, SecretsOfAnyBytesComeBackUnchanged)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    // The explicit length of 10 keeps the zero byte and what follows it; without it the string
    // would end at "nul". The empty secret must come back as a present, empty value, not as a
    // missing item.
    const std::string secrets[] = {"", "pässwörd 密码 🔑", std::string("nul\0inside", 10), "\xFF\xFE not UTF-8",
                                   "quote \" backslash \\ newline \n", std::string(5000, 'x')};
    for (std::size_t i = 0; i < std::size(secrets); ++i)
        ASSERT_FALSE(keychain.setPassword("svc", "account " + std::to_string(i), secrets[i]));
    // A new object cannot answer from anything the first one remembers, so the secrets must have
    // passed through the file.
    Keychain reopened(dir.file("keys"));
    for (std::size_t i = 0; i < std::size(secrets); ++i)
        EXPECT_EQ(reopened.password("svc", "account " + std::to_string(i)), secrets[i]) << i;
}

TEST(KeychainTest, AWriteSurvivesANewInstanceAndTheSharedKeychainLivesInTheContainer)
{
    ScopedContainer container;
    ASSERT_FALSE(Keychain::shared().setPassword("Mordax.ServerPassword", "uuid-1", "pw"));
    const std::string folder = container.home() + "/Library/Keychain";
    EXPECT_EQ(Keychain::shared().filePath(), folder + "/keychain.json");
    EXPECT_TRUE(exists(folder + "/keychain.json"));
    // The shared keychain must stay out of Documents, where a Keychain refuses to live at all.
    EXPECT_FALSE(exists(container.home() + "/Documents/keychain.json"));

    Keychain fresh(folder);
    EXPECT_EQ(fresh.password("Mordax.ServerPassword", "uuid-1"), "pw");
    // And the other way round: a write through another object is seen.
    ASSERT_FALSE(fresh.setPassword("Mordax.ServerPassword", "uuid-2", "pw2"));
    EXPECT_EQ(Keychain::shared().password("Mordax.ServerPassword", "uuid-2"), "pw2");
}

TEST(KeychainTest, SharedKeychainFollowsTheContainersHome)
{
    std::string firstFile;
    {
        ScopedContainer first;
        ASSERT_FALSE(Keychain::shared().setPassword("svc", "a", "one"));
        firstFile = Keychain::shared().filePath();
        // Takes over as the current home while the first container is still alive; the two are
        // undone in reverse order.
        ScopedContainer second;
        // shared() must work out its folder from the current home each time. A path kept from the
        // first use would still point to the old file.
        EXPECT_NE(Keychain::shared().filePath(), firstFile);
        EXPECT_FALSE(Keychain::shared().password("svc", "a").has_value());
    }
}

TEST(KeychainTest, DeleteRemovesTheItemForGood)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    ASSERT_FALSE(keychain.setPassword("svc", "a", "one"));
    ASSERT_FALSE(keychain.setPassword("svc", "b", "two"));
    ASSERT_FALSE(keychain.setDigest("svc", "c", "three"));
    EXPECT_FALSE(keychain.deletePassword("svc", "a"));
    // Despite its name, deletePassword removes a digest item as well, which the failed
    // verification below confirms.
    EXPECT_FALSE(keychain.deletePassword("svc", "c"));
    EXPECT_FALSE(keychain.password("svc", "a").has_value());
    EXPECT_FALSE(keychain.verifyDigest("svc", "c", "three"));
    EXPECT_EQ(keychain.allAccounts("svc"), (std::vector<std::string>{"b"}));
    // Looks for the quoted account name in the raw file, so an item merely marked as deleted would
    // fail.
    EXPECT_EQ(readBytes(keychain.filePath()).find("\"a\""), std::string::npos);

    Keychain reopened(dir.file("keys"));
    EXPECT_FALSE(reopened.password("svc", "a").has_value());
    EXPECT_EQ(reopened.password("svc", "b"), "two");
    // Deleting what is not there is fine and creates nothing.
    EXPECT_FALSE(reopened.deletePassword("svc", "never"));
    Keychain empty(dir.file("other"));
    EXPECT_FALSE(empty.deletePassword("svc", "a"));
    // Deleting from a keychain that was never written must not even create its folder.
    EXPECT_FALSE(exists(dir.file("other")));
}

TEST(KeychainTest, ABatchOfChangesIsOneWriteAndABadDigestRefusesItWhole)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    ASSERT_FALSE(keychain.setPassword("svc", "old", "gone soon"));
    // A batch takes a finished digest, not the secret it is made from, and so it has to check the
    // form itself.
    const std::string digest = platform::SecretDigest::make("new secret");
    using Change = Keychain::Change;
    // A malformed digest anywhere in the batch: nothing of it is written.
    const std::string before = readBytes(keychain.filePath());
    // The good change stands first on purpose: a version that wrote the changes one by one would
    // have stored "d" before it met the bad one.
    auto refused = keychain.applyChanges({{"svc", "d", Change::Kind::Digest, digest},
                                          {"svc", "e", Change::Kind::Digest, "not a digest"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Keychain::kInvalidArgument);
    EXPECT_EQ(readBytes(keychain.filePath()), before);

    // One batch mixes all three kinds of change, and a new object then checks each of them from
    // the file.
    ASSERT_FALSE(keychain.applyChanges({{"svc", "d", Change::Kind::Digest, digest},
                                        {"svc", "p", Change::Kind::Password, "kept"},
                                        {"svc", "old", Change::Kind::Remove, ""}}));
    Keychain reopened(dir.file("keys"));
    EXPECT_TRUE(reopened.verifyDigest("svc", "d", "new secret"));
    EXPECT_EQ(reopened.password("svc", "p"), "kept");
    EXPECT_FALSE(reopened.hasItem("svc", "old"));
}

TEST(KeychainTest, LeftoverTemporaryFilesOfAnEndedWriteAreRemovedAndNothingElse)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    ASSERT_FALSE(keychain.setDigest("svc", "a", "secret"));
    // The name has the form of a temporary file whose writer ended before moving it into place. It
    // could hold old digests, so it must not stay.
    writeBytes(dir.file("keys/.keychain.json.tmp-a1B2c3"), "{\"old\": \"digests\"}");
    // A file the keychain did not make; the cleanup has to go by name and may not empty the
    // folder.
    writeBytes(dir.file("keys/notes.txt"), "kept");
    keychain.removeLeftoverTemporaryFiles();
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(dir.file("keys")))
        left.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"keychain.json", "notes.txt"}));
    EXPECT_TRUE(keychain.verifyDigest("svc", "a", "secret"));
}

TEST(KeychainTest, FolderIs0700AndFileIs0600WhateverTheUmask)
{
    // A mask of 0 takes nothing away, so the narrow modes must come from the keychain itself and
    // not from the user's settings.
    ScopedUmask permissive(0);
    TempDir dir;
    Keychain keychain(dir.file("Library/Keychain"));
    ASSERT_FALSE(keychain.setPassword("svc", "a", "one"));
    EXPECT_EQ(modeOf(dir.file("Library/Keychain")), 0700u);
    EXPECT_EQ(modeOf(keychain.filePath()), 0600u);

    // Modes widened by somebody else are taken back at the next use.
    ASSERT_EQ(chmod(dir.file("Library/Keychain").c_str(), 0755), 0);
    ASSERT_EQ(chmod(keychain.filePath().c_str(), 0644), 0);
    // A read alone must narrow the modes again, without waiting for the next write.
    EXPECT_EQ(keychain.password("svc", "a"), "one");
    EXPECT_EQ(modeOf(dir.file("Library/Keychain")), 0700u);
    EXPECT_EQ(modeOf(keychain.filePath()), 0600u);
    // This time only the file is widened and the next use is a write, which must also end with
    // 0600.
    ASSERT_EQ(chmod(keychain.filePath().c_str(), 0644), 0);
    ASSERT_FALSE(keychain.setPassword("svc", "b", "two"));
    EXPECT_EQ(modeOf(keychain.filePath()), 0600u);

    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.file("Library/Keychain")))
        ++entries;
    // The single entry is keychain.json itself, so no other helper file may remain in the folder
    // either.
    EXPECT_EQ(entries, 1);
}

TEST(KeychainTest, DigestItemsKeepNoTraceOfTheSecret)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    const std::string passcode = "7391-unique-passcode";
    ASSERT_FALSE(keychain.setDigest("Mordax.Preferences", "Password", passcode));

    const std::string file = readBytes(keychain.filePath());
    EXPECT_EQ(file.find(passcode), std::string::npos);
    // Password items are kept as base64, so searching for the plain text alone would miss a
    // passcode stored that way. The padding is left off the searched text.
    EXPECT_EQ(file.find("NzM5MS11bmlxdWUtcGFzc2NvZGU"), std::string::npos) << "not even in base64";
    EXPECT_NE(file.find("pbkdf2-sha256$"), std::string::npos);

    EXPECT_TRUE(keychain.verifyDigest("Mordax.Preferences", "Password", passcode));
    // Differs from the stored passcode only in the case of its last letter.
    EXPECT_FALSE(keychain.verifyDigest("Mordax.Preferences", "Password", "7391-unique-passcodE"));
    EXPECT_FALSE(keychain.verifyDigest("Mordax.Preferences", "Password", ""));
    EXPECT_FALSE(keychain.password("Mordax.Preferences", "Password").has_value())
        << "a digest item is never answered as a password";
    EXPECT_TRUE(keychain.hasItem("Mordax.Preferences", "Password"));
    // The right passcode under an account that has no item must fail too.
    EXPECT_FALSE(keychain.verifyDigest("Mordax.Preferences", "Answer 1", passcode));

    // A password item is not a digest: verifyDigest refuses it.
    ASSERT_FALSE(keychain.setPassword("svc", "plain", "pw"));
    EXPECT_FALSE(keychain.verifyDigest("svc", "plain", "pw"));
    // Storing a digest over a password replaces it.
    ASSERT_FALSE(keychain.setDigest("svc", "plain", "pw"));
    // An item is either a password or a digest. Changing the kind must drop the readable copy, or
    // the secret would remain in the file.
    EXPECT_FALSE(keychain.password("svc", "plain").has_value());
    EXPECT_TRUE(keychain.verifyDigest("svc", "plain", "pw"));
}

// One way the keychain file can be broken: what names the case, and bytes is the file's whole
// content.
struct Damage {
    const char *what;
    // The text "<truncated>" is a marker, not content: the test replaces it with the first half of
    // the file it has just written.
    std::string bytes;
};

class KeychainDamagedFile : public ::testing::TestWithParam<Damage> {};

// Runs once for each kind of damage. Reading must report the damage and leave the file alone; the
// next write moves the damaged file aside and starts a new one.
TEST_P(KeychainDamagedFile, IsReportedKeptAndSetAsideOnTheNextWrite)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    // Stored first so that the checks below have a known secret to look for in errors and logs.
    ASSERT_FALSE(keychain.setPassword("svc", "old", "old-secret-value"));
    const std::string good = readBytes(keychain.filePath());
    std::string damaged = GetParam().bytes;
    if (damaged == "<truncated>")
        damaged = good.substr(0, good.size() / 2);
    writeBytes(keychain.filePath(), damaged);

    EXPECT_FALSE(keychain.password("svc", "old").has_value());
    const auto error = keychain.lastError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "Keychain");
    EXPECT_EQ(error->code, Keychain::kDamaged);
    // The message may describe the damage but must not quote the file, which can contain secrets.
    EXPECT_EQ(error->localizedDescription.find("old-secret-value"), std::string::npos);
    EXPECT_TRUE(keychain.allAccounts("svc").empty());
    EXPECT_FALSE(keychain.verifyDigest("svc", "old", "x"));
    EXPECT_EQ(readBytes(keychain.filePath()), damaged) << "reading never rewrites a damaged file";

    // The write is expected to log that it set the file aside. The capture ends before the ASSERT
    // below, so a failure there does not leave it open.
    testing::internal::CaptureStderr();
    const auto writeError = keychain.setPassword("svc", "new", "new-secret-value");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(writeError) << *writeError;
    EXPECT_EQ(readBytes(keychain.filePath() + ".damaged"), damaged) << "the damaged bytes are kept";
    EXPECT_NE(log.find("keychain.json.damaged"), std::string::npos);
    // "secret-value" is part of both the old and the new secret, so one search covers the two.
    EXPECT_EQ(log.find("secret-value"), std::string::npos);
    EXPECT_EQ(keychain.password("svc", "new"), "new-secret-value");
    // The successful use clears the error that the damaged file had left.
    EXPECT_FALSE(keychain.lastError().has_value());

    // A second damage does not replace the first copy.
    writeBytes(keychain.filePath(), "garbage again");
    testing::internal::CaptureStderr();
    ASSERT_FALSE(keychain.setPassword("svc", "third", "x"));
    // The text is not needed here; the call ends the capture.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readBytes(keychain.filePath() + ".damaged"), damaged);
    // The next free name gets a number, so the first damaged copy, perhaps the only one with
    // usable items, is never overwritten.
    EXPECT_EQ(readBytes(keychain.filePath() + ".damaged-2"), "garbage again");
}

// The cases run from bytes that are no JSON to valid JSON that breaks a single rule, such as two
// items with the same service and account. An empty file counts as damaged, unlike a missing one.
// The garbage case starts with a zero byte, hence its explicit length of 28, and contains the old
// secret, so an error that quoted it would be caught.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeychainDamagedFile,
    ::testing::Values(Damage{"truncated", "<truncated>"}, Damage{"empty", ""},
                      Damage{"garbage", std::string("\x00\x01garbage old-secret-value \xFF", 28)},
                      Damage{"not an object", "[1, 2, 3]"},
                      Damage{"unknown format", R"({"format": 99, "items": []})"},
                      Damage{"items not a list", R"({"format": 1, "items": {}})"},
                      Damage{"item without a secret", R"({"format": 1, "items": [{"service": "s", "account": "a", "x": 1}]})"},
                      Damage{"password not base64", R"({"format": 1, "items": [{"service": "s", "account": "a", "password": "*?"}]})"},
                      Damage{"malformed digest", R"({"format": 1, "items": [{"service": "s", "account": "a", "digest": "md5$x"}]})"},
                      Damage{"duplicate item", R"({"format": 1, "items": [{"service": "s", "account": "a", "password": ""}, {"service": "s", "account": "a", "password": ""}]})"}),
    [](const ::testing::TestParamInfo<Damage> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "not an
        // object" becomes "notanobject". The names must still differ from each other once the
        // spaces are gone.
        std::string name;
        for (const char *p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        return name;
    });

TEST(KeychainTest, RefusesAFolderInsideDocumentsOrBehindALink)
{
    ScopedContainer container;
    const std::string documents = platform::Container::shared().documentsPath();
    // Covers Documents itself, a folder directly in it and one two levels down. The last two do
    // not exist yet, so the check cannot depend on finding them.
    for (const std::string &folder : {documents, documents + "/secrets", documents + "/a/b"}) {
        Keychain keychain(folder);
        const auto error = keychain.setPassword("svc", "a", "leaky-secret");
        ASSERT_TRUE(error.has_value()) << folder;
        EXPECT_EQ(error->code, Keychain::kForbiddenLocation);
        EXPECT_EQ(error->localizedDescription.find("leaky-secret"), std::string::npos);
        // Reading is refused as well, and lastError() then tells this apart from a missing item.
        EXPECT_FALSE(keychain.password("svc", "a").has_value());
        EXPECT_EQ(keychain.lastError()->code, Keychain::kForbiddenLocation);
    }
    // The refusal must come before anything is created, so no empty folder may appear.
    EXPECT_FALSE(exists(documents + "/secrets"));
    EXPECT_FALSE(exists(documents + "/keychain.json"));

    // A link that leads into Documents is refused too.
    ASSERT_EQ(symlink(documents.c_str(), (container.home() + "/Library/ToDocs").c_str()), 0);
    // Here the link is a parent of the keychain folder, so comparing the path as written with
    // Documents would not notice it.
    Keychain viaLink(container.home() + "/Library/ToDocs/keys");
    EXPECT_EQ(viaLink.setPassword("svc", "a", "x")->code, Keychain::kForbiddenLocation);
    EXPECT_FALSE(exists(documents + "/keys"));

    // So is a keychain folder that is itself a link, wherever it leads.
    TempDir elsewhere;
    // The target lies outside Documents, so the link itself is the only reason to refuse.
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (container.home() + "/Library/LinkedKeys").c_str()), 0);
    Keychain linked(container.home() + "/Library/LinkedKeys");
    EXPECT_EQ(linked.setPassword("svc", "a", "x")->code, Keychain::kForbiddenLocation);
    EXPECT_FALSE(exists(elsewhere.file("keychain.json")));
}

TEST(KeychainTest, RejectsAnEmptyServiceOrNamesThatAreNotText)
{
    TempDir dir;
    Keychain keychain(dir.file("keys"));
    // An empty service, a byte that never occurs in UTF-8, and an overlong two-byte form of the
    // slash, which UTF-8 forbids.
    const std::pair<std::string, std::string> bad[] = {{"", "a"}, {"svc\xFF", "a"}, {"svc", "\xC0\xAF"}};
    for (const auto &[service, account] : bad) {
        const auto error = keychain.setPassword(service, account, "the-secret");
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, Keychain::kInvalidArgument);
        EXPECT_EQ(error->localizedDescription.find("the-secret"), std::string::npos);
        EXPECT_EQ(keychain.setDigest(service, account, "the-secret")->code, Keychain::kInvalidArgument);
    }
    // The names are checked before any write, so the refused calls leave no file.
    EXPECT_FALSE(exists(keychain.filePath()));
}

TEST(KeychainTest, ConcurrentWritersLoseNothing)
{
    TempDir dir;
    // Six threads with eight writes each make 48 items with distinct accounts.
    constexpr int kThreads = 6, kEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Separate objects share no mutex of their own, so the writers must be kept apart by
            // something that all keychains on the same file respect.
            Keychain keychain(dir.file("keys")); // one object per thread, one file
            for (int i = 0; i < kEach; ++i) {
                const std::string account = std::to_string(t) + "-" + std::to_string(i);
                EXPECT_FALSE(keychain.setPassword("svc", account, "pw" + account));
            }
        });
    }
    for (auto &t : threads)
        t.join();
    Keychain keychain(dir.file("keys"));
    // A writer that saved from an outdated copy of the file would drop another's item, and the
    // count would fall below 48.
    EXPECT_EQ(keychain.allAccounts("svc").size(), static_cast<std::size_t>(kThreads * kEach));
    // Thread 3's write number 5, counted from 0: a sample that the passwords stayed with their
    // accounts.
    EXPECT_EQ(keychain.password("svc", "3-5"), "pw3-5");
}
