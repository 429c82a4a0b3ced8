/*
 * Exercises the settings store and the first-run set-up inside a throwaway container, judging
 * results by the property list on disk as well as by the store's own answers. The fixture gives
 * every test a fresh container and an empty resources folder, parses the settings file with a
 * separate reader, and can plant a hand-written file or gather the raw keychain bytes. Most tests
 * set values, save, then compare the whole file as JSON, so a surplus key fails just as a lacking
 * one does. Files a store should pick up must be in place before that store is constructed,
 * because loading and moving old secrets happen then.
 */
#include "StoreTestSupport.h"
#include "mordax_build_config.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecretDigest.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/Initialization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/xattr.h>

namespace fs = platform::fs;
using nlohmann::json;

namespace {

// A container whose resources folder is empty unless a test fills it.
class Settings : public ::testing::Test {
protected:
    // Declared before resources, whose initializer calls container.dir(); members are built in
    // declaration order, so swapping the two would use an unbuilt container.
    testsupport::ScopedContainer container;
    std::string resources = container.dir().mkdir("resources");

    // Points the resources lookup at the empty folder. Without it a default pref.plist from
    // elsewhere could be copied into place, and the tests expecting an empty store would depend on
    // its contents.
    void SetUp() override { platform::Container::shared().setResourcesPath(resources); }

    // Spelled out by hand instead of calling AppPreference::prefFilePath(), so that a change of
    // location is noticed; the first test compares the two.
    std::string prefFile() const { return CommonUtils::getDocFolderPath() + "/.myDoc/pref.plist"; }

    // Parses the file from disk, independent of the store's own reader. On failure it records a
    // test failure and returns a null json, which also differs from the empty object
    // json::object(), so "unreadable" cannot pass for "no settings".
    json fileContents() const
    {
        auto read = storetest::readPlistWithPython(prefFile());
        EXPECT_TRUE(read) << "plistlib cannot read " << prefFile();
        return read.value_or(json());
    }

    // Wraps the given key and value elements in a complete property list. The file functions yield
    // something that tests true on failure, hence ASSERT_FALSE. A failed assertion returns from
    // this helper only; the calling test carries on.
    void writeOldFile(const std::string &body)
    {
        fs::createDirectory(CommonUtils::getAppDocFolderPath());
        ASSERT_FALSE(fs::writeFileAtomically(
            prefFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n"));
    }

    // Joins the bytes of every regular file below the keychain folder, taking an unreadable file
    // as empty. A search for text that must be absent would succeed on an empty result, so callers
    // should first look for something that must be present.
    std::string keychainBytes() const
    {
        std::string all;
        fs::DirectoryEnumerator walk(platform::Container::shared().keychainPath());
        while (auto entry = walk.next())
            if (entry->attributes.type == fs::FileType::Regular)
                all += fs::readFile(entry->path).value_or("");
        return all;
    }
};

} // namespace

TEST_F(Settings, WithoutAFileOrDefaultsEveryKeyIsAbsentUntilTheFirstSave)
{
    AppPreference pref;
    EXPECT_EQ(AppPreference::prefFilePath(), prefFile());
    // With no default to copy, constructing a store creates no file; the save further down does.
    EXPECT_FALSE(fs::existsAtPath(prefFile()));
    for (const char *key : {kPrefSortType, kPrefEnableFtpLog, kPrefMusicVolume, kPrefSlideshowMusics})
        EXPECT_EQ(pref.valueForKey(key), std::nullopt) << key;
    // The typed getters fold an absent key into 0, false, 0.0 or an empty string. Code that must
    // tell "never set" from a stored zero has to ask valueForKey, which answers nullopt.
    EXPECT_EQ(pref.integerForKey(kPrefSortType), 0);
    EXPECT_FALSE(pref.boolForKey(kPrefEnableFtpLog));
    EXPECT_EQ(pref.doubleForKey(kPrefMusicVolume), 0.0);
    EXPECT_EQ(pref.stringForKey(kPrefSlideshowMusics), "");

    ASSERT_TRUE(pref.save());
    // Saving an empty store still writes a valid file holding an empty dictionary.
    EXPECT_EQ(fileContents(), json::object());
}

TEST_F(Settings, ValuesKeepTheirTypesInTheFile)
{
    AppPreference pref;
    // One value of each kind the settings use: integer, boolean, real and text. JSON comparison
    // does not take true for 1, so a boolean written as a number would fail below.
    pref.setValueForKey(platform::PlistValue(2), kPrefSortType);
    pref.setValueForKey(platform::PlistValue(true), kPrefEnableFtpLog);
    pref.setValueForKey(platform::PlistValue(0.25), kPrefMusicVolume);
    pref.setValueForKey(platform::PlistValue("12,345"), kPrefSlideshowMusics);
    pref.setValueForKey(platform::PlistValue("Your first pet?"), kPrefQuestion1);
    // Nothing is written before save.
    EXPECT_FALSE(fs::existsAtPath(prefFile()));
    ASSERT_TRUE(pref.save());

    // These are the key names as they stand on disk, mixed spelling included. Changing one of the
    // constants would cut users off from the value already saved under the old name.
    json expected = {{"Sort Type", 2},
                     {"ENABLE_FTP_LOG", true},
                     {"Music Volume", 0.25},
                     {"Slideshow Musics", "12,345"},
                     {"Question 1", "Your first pet?"}};
    EXPECT_EQ(fileContents(), expected);

    // A second store reads the same back.
    AppPreference again;
    EXPECT_EQ(again.integerForKey(kPrefSortType), 2);
    EXPECT_TRUE(again.boolForKey(kPrefEnableFtpLog));
    EXPECT_DOUBLE_EQ(again.doubleForKey(kPrefMusicVolume), 0.25);
    EXPECT_EQ(again.stringForKey(kPrefSlideshowMusics), "12,345");
}

TEST_F(Settings, SettingNothingRemovesTheKey)
{
    AppPreference pref;
    pref.setValueForKey(platform::PlistValue(3), kPrefSortType);
    pref.setValueForKey(platform::PlistValue(1), kPrefSortOrder);
    // This save puts both keys into the file, so the second save has to take them out again and
    // not merely refrain from adding them.
    ASSERT_TRUE(pref.save());
    // Setting nullopt and calling removeValueForKey are two routes to the same result; each is
    // tried on its own key.
    pref.setValueForKey(std::nullopt, kPrefSortType);
    pref.removeValueForKey(kPrefSortOrder);
    EXPECT_EQ(pref.valueForKey(kPrefSortType), std::nullopt);
    ASSERT_TRUE(pref.save());
    EXPECT_EQ(fileContents(), json::object());
}

TEST_F(Settings, TheDefaultFileIsCopiedIntoPlaceOnFirstUse)
{
    container.dir().write("resources/pref.plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>Sort Type</key><integer>4</integer>"
                          "<key>Auto Generate Thumbnail</key><true/></dict></plist>");
    AppPreference pref;
    EXPECT_EQ(pref.integerForKey(kPrefSortType), 4);
    EXPECT_TRUE(pref.boolForKey(kPrefAutoGenerateThumbnail));
    // No save was called, so the file is there because the default was copied, not because the
    // store wrote its values out.
    EXPECT_EQ(fileContents(), (json{{"Sort Type", 4}, {"Auto Generate Thumbnail", true}}));
}

TEST_F(Settings, AnUnreadableFileStartsEmptyAndIsReplacedOnlyBySave)
{
    fs::createDirectory(CommonUtils::getAppDocFolderPath());
    ASSERT_FALSE(fs::writeFileAtomically(prefFile(), "not a property list"));
    AppPreference pref;
    EXPECT_EQ(pref.valueForKey(kPrefSortType), std::nullopt);
    // Loading must not overwrite contents it failed to parse; the bytes stay as they were until a
    // save replaces them.
    EXPECT_EQ(fs::readFile(prefFile()), std::optional<std::string>("not a property list"));
    pref.setValueForKey(platform::PlistValue(1), kPrefSortType);
    ASSERT_TRUE(pref.save());
    EXPECT_EQ(fileContents(), (json{{"Sort Type", 1}}));
}

TEST_F(Settings, AFailedSaveLeavesTheOldFile)
{
    AppPreference pref;
    pref.setValueForKey(platform::PlistValue(1), kPrefSortType);
    // Sets the baseline: a good file with one key, which the failed save below must leave whole.
    ASSERT_TRUE(pref.save());
    // A value a property list cannot hold makes the write fail.
    pref.setValueForKey(platform::PlistValue(std::string("\xFF\xFE not UTF-8")), kPrefSlideshowMusics);
    EXPECT_FALSE(pref.save());
    // A save that emptied or truncated the file before finding the bad string would show up here.
    EXPECT_EQ(fileContents(), (json{{"Sort Type", 1}}));
}

// Two stores on one settings file: one switches the passcode lock off, the
// other, read while the lock was on, changes an unrelated setting and saves.
// The lock stays off, its questions stay gone, and both changes are kept.
TEST_F(Settings, AStaleStoreNeverWritesBackTheLockAnotherSwitchedOff)
{
    {
        // Lives in its own block so that it is gone before the other two stores are built; they
        // learn of the lock from what was stored, not from this object.
        AppPreference first;
        LockChange on;
        on.enable = true;
        on.question1 = "First pet?";
        on.question2 = "Home town?";
        // changeLock is handed finished digests, whereas setValueForKey takes the clear text of a
        // secret.
        on.passwordDigest = platform::SecretDigest::make("4321", 1);
        on.answer1Digest = platform::SecretDigest::make("Rex", 1);
        on.answer2Digest = platform::SecretDigest::make("Paris", 1);
        ASSERT_FALSE(first.changeLock(on));
    }
    // Both must be constructed before the lock is switched off, otherwise the second would not be
    // stale; the assertion on the next line confirms that it saw the lock on.
    AppPreference switching, stale;
    ASSERT_TRUE(stale.boolForKey(kPrefEnablePassword));
    LockChange off;
    off.passwordDigest = off.answer1Digest = off.answer2Digest = std::string();
    ASSERT_FALSE(switching.changeLock(off));

    stale.setValueForKey(platform::PlistValue(2), kPrefSortType);
    // The save has to merge this store's one change into the file as it is now. Writing out the
    // whole loaded copy would bring back "Enable Password" as true along with both questions.
    ASSERT_TRUE(stale.save());

    EXPECT_EQ(fileContents(), (json{{"Enable Password", false}, {"Sort Type", 2}}));
    AppPreference next;
    EXPECT_FALSE(next.boolForKey(kPrefEnablePassword));
    EXPECT_FALSE(next.hasSecretForKey(kPrefPassword));
    EXPECT_FALSE(stale.boolForKey(kPrefEnablePassword)); // the stale copy took in the file
    EXPECT_EQ(stale.stringForKey(kPrefQuestion1), "");
}

TEST_F(Settings, SecretsGoToTheKeychainAsDigestsNeverIntoTheFile)
{
    AppPreference pref;
    pref.setValueForKey(platform::PlistValue("4321"), kPrefPassword);
    pref.setValueForKey(platform::PlistValue("Rex"), kPrefAnswer1);
    pref.setValueForKey(platform::PlistValue("Paris"), kPrefAnswer2);
    pref.setValueForKey(platform::PlistValue(true), kPrefEnablePassword);
    ASSERT_TRUE(pref.save());

    EXPECT_EQ(fileContents(), (json{{"Enable Password", true}}));
    for (const char *key : {kPrefPassword, kPrefAnswer1, kPrefAnswer2}) {
        // A secret is never handed back: valueForKey answers nullopt even though it was set, and
        // hasSecretForKey is the way to ask whether one is stored.
        EXPECT_EQ(pref.valueForKey(key), std::nullopt) << key;
        EXPECT_TRUE(pref.hasSecretForKey(key)) << key;
    }
    // Stored as digests: the clear text is nowhere in the keychain's files.
    std::string keychain = keychainBytes();
    // Shows that the keychain files were really read and do hold a digest; without this the
    // absence checks below would also pass on an empty string.
    EXPECT_NE(keychain.find("pbkdf2-sha256$"), std::string::npos);
    for (const char *secret : {"4321", "Rex", "Paris"})
        EXPECT_EQ(keychain.find(secret), std::string::npos) << secret;
}

TEST_F(Settings, TypedPasscodesAndAnswersAreComparedWithTheDigests)
{
    AppPreference pref;
    // With nothing stored, verification fails; an absent passcode must not match whatever is
    // typed.
    EXPECT_FALSE(pref.verifyPassword("4321")); // none stored yet
    // This test never calls save: setting or removing a secret takes effect in the store at once.
    pref.setValueForKey(platform::PlistValue("4321"), kPrefPassword);
    pref.setValueForKey(platform::PlistValue("Rex"), kPrefAnswer1);
    EXPECT_TRUE(pref.verifyPassword("4321"));
    EXPECT_FALSE(pref.verifyPassword("1234"));
    EXPECT_FALSE(pref.verifyPassword(""));
    EXPECT_TRUE(pref.verifyAnswer1("Rex"));
    // Answers are compared exactly, including upper and lower case.
    EXPECT_FALSE(pref.verifyAnswer1("rex"));
    EXPECT_FALSE(pref.verifyAnswer2("Rex")); // no second answer stored
    // A question is an ordinary setting, not a secret, so verifying against its key is refused
    // whatever the text.
    EXPECT_FALSE(pref.verifySecretForKey(kPrefQuestion1, "anything"));

    // Removing the passcode removes its digest and leaves the answers.
    pref.removeValueForKey(kPrefPassword);
    EXPECT_FALSE(pref.hasSecretForKey(kPrefPassword));
    EXPECT_FALSE(pref.verifyPassword("4321"));
    EXPECT_TRUE(pref.hasSecretForKey(kPrefAnswer1));
}

TEST_F(Settings, PlainSecretsOfAnEarlierVersionMoveOutOfTheFileAtOnce)
{
    // Old files held the secrets in clear, and not always as strings: the second answer here is an
    // integer, which must later match the typed text "1999".
    writeOldFile("<key>Password</key><string>2468</string>"
                 "<key>Answer 1</key><string>blue</string>"
                 "<key>Answer 2</key><integer>1999</integer>"
                 "<key>Question 1</key><string>Colour?</string>"
                 "<key>Enable Password</key><true/>");
    // Constructing the store is enough to move the secrets to the keychain and rewrite the file.
    AppPreference pref;
    // The file no longer holds them, without any save by a writer.
    EXPECT_EQ(fileContents(), (json{{"Question 1", "Colour?"}, {"Enable Password", true}}));
    // Looks at the raw bytes as well, since a parsed dictionary would not reveal text left
    // elsewhere in the file.
    std::string raw = fs::readFile(prefFile()).value_or("");
    EXPECT_EQ(raw.find("2468"), std::string::npos);
    EXPECT_EQ(raw.find("blue"), std::string::npos);
    // The passcode and answers still match.
    EXPECT_TRUE(pref.verifyPassword("2468"));
    EXPECT_TRUE(pref.verifyAnswer1("blue"));
    EXPECT_TRUE(pref.verifyAnswer2("1999"));
    EXPECT_FALSE(pref.verifyPassword("blue"));
    // And after the next ordinary save too.
    pref.setValueForKey(platform::PlistValue(2), kPrefSortOrder);
    ASSERT_TRUE(pref.save());
    EXPECT_EQ(fileContents(), (json{{"Question 1", "Colour?"}, {"Enable Password", true}, {"Sort Order", 2}}));
    // A fresh store finds no passcode in the file, so a match proves that the digest was kept in
    // the keychain.
    AppPreference reloaded;
    EXPECT_TRUE(reloaded.verifyPassword("2468"));
}

TEST_F(Settings, NeedLoginLivesInMemoryOnly)
{
    AppPreference pref;
    EXPECT_FALSE(pref.needLogin());
    pref.setNeedLogin(true);
    EXPECT_TRUE(pref.needLogin());
    ASSERT_TRUE(pref.save());
    EXPECT_EQ(fileContents(), json::object());
    // The flag belongs to a single store object; one kept globally would be true here too.
    AppPreference other;
    EXPECT_FALSE(other.needLogin());
}

TEST_F(Settings, TheSharedStoreBelongsToTheContainer)
{
    auto shared = AppPreference::sharedAppPreference();
    EXPECT_EQ(AppPreference::sharedAppPreference(), shared);
    shared->setValueForKey(platform::PlistValue(3), kPrefSortType);
    ASSERT_TRUE(shared->save());
    // A shared store left over from another test's container would carry that test's values or
    // save to a different path, and this comparison would fail.
    EXPECT_EQ(fileContents(), (json{{"Sort Type", 3}}));
}

// Needs no container, as it reads the default file straight from the source tree. Those defaults
// are copied into place on first use, so an "Initialization" key in them would mark a new install
// as set up before the set-up had run.
TEST(DefaultSettings, TheShippedDefaultsHoldNoSecretAndNoInitialization)
{
    auto read = storetest::readPlistWithPython(std::string(MORDAX_SOURCE_DIR) + "/resources/pref.plist");
    ASSERT_TRUE(read);
    // Asserted because contains() answers false on anything but an object, which would let the
    // absence checks pass for the wrong reason.
    ASSERT_TRUE(read->is_object());
    for (const char *key : {"Initialization", "Password", "Answer 1", "Answer 2"})
        EXPECT_FALSE(read->contains(key)) << key;
    EXPECT_EQ((*read)["Sort Type"], 1);
    EXPECT_EQ((*read)["Sort Order"], 1);
}

// ---- First-run set-up ----

TEST_F(Settings, FirstRunCopiesTheManualAndMarksTheSettings)
{
    container.dir().write("resources/User Manual.pdf", "%PDF-1.4 manual");
    EXPECT_FALSE(Initialization::isInitialized());
    Initialization().initializeApp();

    std::string folder = CommonUtils::getDocFolderPath() + "/User Manual";
    EXPECT_EQ(fs::readFile(folder + "/User Manual.pdf"), std::optional<std::string>("%PDF-1.4 manual"));
    EXPECT_TRUE(Initialization::isInitialized());
    // The mark is the only setting the first run writes.
    EXPECT_EQ(fileContents(), (json{{"Initialization", true}}));
    char value[16] = {};
    // getxattr returns the length, without a terminator, or -1 on failure. The next line turns a
    // failure into an empty string, so a lacking attribute fails the comparison instead of
    // building a string from a negative length.
    ssize_t n = getxattr(folder.c_str(), "user.xdg.robots.backup", value, sizeof value);
    EXPECT_EQ(std::string(value, n > 0 ? size_t(n) : 0), "false");
}

TEST_F(Settings, FirstRunWithoutTheManualResourceStillCompletes)
{
    // The resources folder is empty here. The lack of a manual does not stop the set-up: the
    // folder is still made and the mark still set.
    Initialization().initializeApp();
    EXPECT_TRUE(fs::isDirectory(CommonUtils::getDocFolderPath() + "/User Manual"));
    EXPECT_TRUE(Initialization::isInitialized());
}

TEST_F(Settings, AnExistingManualFolderSkipsTheSetUp)
{
    container.dir().write("resources/User Manual.pdf", "%PDF-1.4 manual");
    std::string folder = CommonUtils::getDocFolderPath() + "/User Manual";
    // The folder alone decides: with it present, initializeApp neither copies the manual nor sets
    // the mark.
    ASSERT_FALSE(fs::createDirectory(folder));
    Initialization().initializeApp();
    EXPECT_FALSE(fs::existsAtPath(folder + "/User Manual.pdf"));
    EXPECT_FALSE(Initialization::isInitialized());
    // Accepts either no settings file or one without the mark. The existence check comes first
    // because fileContents records a failure when there is nothing to read.
    EXPECT_FALSE(fs::existsAtPath(prefFile()) && fileContents().contains("Initialization"));
}

TEST_F(Settings, SkippingBackupNeedsAnExistingItem)
{
    EXPECT_FALSE(Initialization::addSkipBackupAttributeToItemAtURL(container.dir().file("missing")));
    std::string file = container.dir().write("present.txt", "x");
    EXPECT_TRUE(Initialization::addSkipBackupAttributeToItemAtURL(file));
}

TEST_F(Settings, WorkQueuesReadWhileTheMainThreadWritesAndSaves)
{
    AppPreference pref;
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            (void)pref.boolForKey(kPrefEnableFtpLog);
            // The main thread stores only decimal numbers, so "x" can never occur; the search
            // makes the reader walk the whole returned string while the value is being replaced.
            EXPECT_EQ(pref.stringForKey(kPrefSlideshowMusics).find("x"), std::string::npos);
            ++reads;
        }
    });
    // Saves happen at 0, 50, 100 and 150, so readers meet both plain writes and saves.
    for (int i = 0; i < 200; ++i) {
        pref.setValueForKey(platform::PlistValue(i % 2 == 0), kPrefEnableFtpLog);
        pref.setValueForKey(platform::PlistValue(std::to_string(i)), kPrefSlideshowMusics);
        if (i % 50 == 0) {
            ASSERT_TRUE(pref.save());
        }
    }
    // The reader may be scheduled late; waiting for 100 reads keeps the test from ending before it
    // has done any real work.
    while (reads < 100)
        std::this_thread::yield();
    done = true;
    reader.join();
    ASSERT_TRUE(pref.save());
    // The last round is 199: odd, so the flag is false, and the text is "199".
    EXPECT_EQ(fileContents(), (json{{"ENABLE_FTP_LOG", false}, {"Slideshow Musics", "199"}}));
}
