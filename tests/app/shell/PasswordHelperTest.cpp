// The passcode store and its checks: validation tables, exact comparison,
// what a save and a switch-off leave in the preferences file (read with
// plistlib) and in the keychain file (digests only, a fresh salt each), and
// the move of an earlier version's clear values into the keychain.
#include "app/PasswordHelper.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/security/Keychain.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/UnwritableFolder.h"
#include "tests/util/model/StoreTestSupport.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace {

// Base of the store's tests. Googletest builds a new fixture for each test and calls SetUp after
// the members exist, so load() runs with this test's container in place. AppPreference is one
// shared object that outlives a test; loading it again replaces what the previous test left in
// memory with what this container holds.
struct PasscodeStoreTest : ::testing::Test {
    void SetUp() override { AppPreference::sharedAppPreference()->load(); }

    // Gives the baseline that the tests then bend one or two fields at a time. It sets neither
    // oldPassword nor keepStoredAnswers, so a test of a passcode change has to add them. The
    // result is returned by value, so a caller can alter its copy freely.
    static Password complete()
    {
        Password p;
        p.enablePassword = true;
        p.password = "Secret-1";
        p.confirmPassword = "Secret-1";
        p.question1 = "First pet?";
        p.answer1 = "Rex";
        p.question2 = "Home town?";
        p.answer2 = "Oslo";
        return p;
    }
    // Reads the raw text, not through the Keychain class, so the tests see what is really on disk.
    // A file that cannot be opened gives an empty string.
    static std::string keychainText()
    {
        std::ifstream in(platform::Keychain::shared().filePath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // account -> digest text of the preferences' keychain items.
    static std::map<std::string, std::string> digests()
    {
        std::map<std::string, std::string> out;
        // The last argument turns exceptions off: empty or malformed text gives a discarded value,
        // and the map stays empty. An empty map therefore stands for a missing file as well as for
        // a file with no matching item.
        auto json = nlohmann::json::parse(keychainText(), nullptr, false);
        if (json.is_discarded() || !json.contains("items"))
            return out;
        // Items of other services and items without a digest are passed over, so the size of the
        // map counts only the secrets of the preferences.
        for (auto &item : json["items"])
            if (item.value("service", "") == AppPreference::kKeychainService && item.contains("digest"))
                out[item.value("account", "")] = item["digest"].get<std::string>();
        return out;
    }

    // Declared before the helper, so it is built first and destroyed last; the helper lives wholly
    // inside the container's lifetime.
    testsupport::ScopedContainer container;
    PasswordHelper helper;
};

// One row alters a complete password and gives the outcome of both checks for that same input. A
// message is compared only when its code is not 0.
struct ValidationCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(Password &);
    int saveCode;             // canSaveNewPassword; 0 = passes
    const char *saveMessage;
    int updateCode;           // canUpdatePassword with old passcode "Secret-1"
    const char *updateMessage;
};

// Rows with two faults pin the order of the checks. The code alone does not name the fault: 2003
// is a mismatched confirmation when saving but a wrong old passcode when updating, so the message
// is compared too. In the last row the save check reports the mismatch, since it does not look at
// the old passcode, while the update check stops at "Invalid Password!".
const ValidationCase kValidation[] = {
    {"complete", [](Password &) {}, 0, "", 0, ""},
    {"no password", [](Password &p) { p.password.reset(); }, 2001, "Please input password!", 2001, "Please input password!"},
    {"no confirmation", [](Password &p) { p.confirmPassword.reset(); }, 2001, "Please input password!", 2001, "Please input password!"},
    {"no old password", [](Password &p) { p.oldPassword.reset(); }, 0, "", 2001, "Please input password!"},
    {"no question 1", [](Password &p) { p.question1.reset(); }, 2001, "please input question and answer!", 2001, "please input question and answer!"},
    // One empty answer fails before the confirmation is compared.
    {"no answer 2, confirmation differs", [](Password &p) { p.answer2.reset(); p.confirmPassword = "other"; },
     2001, "please input question and answer!", 2001, "please input question and answer!"},
    {"switch off", [](Password &p) { p.enablePassword = false; }, 2001, "Password is disabled!", 2002, "Password is disabled!"},
    {"confirmation differs", [](Password &p) { p.confirmPassword = "Secret-2"; },
     2003, "Password and Confirm Password is not identity!", 2004, "Password and Confirm Password is not identity!"},
    // A wrong old passcode is reported before a mismatched confirmation.
    {"wrong old password and mismatch", [](Password &p) { p.oldPassword = "secret-1"; p.confirmPassword = "x"; },
     2003, "Password and Confirm Password is not identity!", 2003, "Invalid Password!"},
};

TEST_F(PasscodeStoreTest, ValidationFollowsTheTablesInOrder)
{
    // The update check compares the old passcode with the stored one, so "Secret-1" has to be
    // stored before the complete row can pass.
    helper.savePassword(complete());
    for (const auto &c : kValidation) {
        SCOPED_TRACE(c.name);
        Password p = complete();
        // Set before the row's change runs, so that a row can clear it or put a wrong one in its
        // place.
        p.oldPassword = "Secret-1";
        c.change(p);
        platform::OptError error;
        EXPECT_EQ(helper.canSaveNewPasswordError(p, &error), c.saveCode == 0);
        if (c.saveCode) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain, "PasswordHelper");
            EXPECT_EQ(error->code, c.saveCode);
            EXPECT_EQ(error->localizedDescription, c.saveMessage);
        } else {
            EXPECT_FALSE(error);
        }
        // The same variable serves both checks. Without the reset, an error left by the save check
        // could pass for one set by the update check.
        error.reset();
        EXPECT_EQ(helper.canUpdatePasswordError(p, &error), c.updateCode == 0);
        if (c.updateCode) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, c.updateCode);
            EXPECT_EQ(error->localizedDescription, c.updateMessage);
        } else {
            EXPECT_FALSE(error);
        }
        // Without an out-parameter the answer is the same.
        EXPECT_EQ(helper.canSaveNewPasswordError(p, nullptr), c.saveCode == 0);
    }
}

TEST_F(PasscodeStoreTest, ComparisonIsExact)
{
    // Nothing stored: nothing matches, nil included.
    EXPECT_FALSE(helper.isValidPassword(std::nullopt));
    // With no passcode stored, an empty one must not count as equal to the missing one.
    EXPECT_FALSE(helper.isValidPassword(""));
    EXPECT_FALSE(helper.isValidAnswer1AndAnswer2(std::nullopt, std::nullopt));
    helper.savePassword(complete());
    EXPECT_TRUE(helper.isValidPassword("Secret-1"));
    // Covers letter case, a space at either end, a passcode one character short and an empty one:
    // the input is neither trimmed nor case-folded.
    for (const char *wrong : {"secret-1", "SECRET-1", "Secret-1 ", " Secret-1", "Secret-", ""})
        EXPECT_FALSE(helper.isValidPassword(std::string(wrong))) << wrong;
    EXPECT_FALSE(helper.isValidPassword(std::nullopt));
    EXPECT_TRUE(helper.isValidAnswer1AndAnswer2("Rex", "Oslo"));
    EXPECT_FALSE(helper.isValidAnswer1AndAnswer2("rex", "Oslo"));
    EXPECT_FALSE(helper.isValidAnswer1AndAnswer2("Rex", "Oslo "));
    // Both answers are right but swapped; each is compared only with the digest of its own
    // question.
    EXPECT_FALSE(helper.isValidAnswer1AndAnswer2("Oslo", "Rex"));
    EXPECT_FALSE(helper.isValidAnswer1AndAnswer2("Rex", std::nullopt));
}

TEST_F(PasscodeStoreTest, EnabledOnlyWhenTheKeyIsTrue)
{
    auto prefs = AppPreference::sharedAppPreference();
    EXPECT_FALSE(PasswordHelper::isEnabledPassword());
    // Everything else stored, the switch key absent.
    helper.savePassword(complete());
    // Only the switch goes; the passcode and answers stay stored. An absent key must read as off.
    prefs->removeValueForKey(kPrefEnablePassword);
    EXPECT_FALSE(PasswordHelper::isEnabledPassword());
    prefs->setValueForKey(platform::PlistValue(true), kPrefEnablePassword);
    EXPECT_TRUE(PasswordHelper::isEnabledPassword());
}

TEST_F(PasscodeStoreTest, SaveKeepsOnlyDigestsWithFreshSalts)
{
    auto prefs = AppPreference::sharedAppPreference();
    // Raised first so that the check after the save shows the save itself clearing it.
    prefs->setNeedLogin(true);
    helper.savePassword(complete());
    EXPECT_FALSE(prefs->needLogin());

    // Reads the file from disk with another plist reader, so the checks do not depend on the
    // values AppPreference holds in memory.
    auto file = storetest::readPlistWithPython(AppPreference::prefFilePath());
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["Enable Password"], true);
    EXPECT_EQ((*file)["Question 1"], "First pet?");
    EXPECT_EQ((*file)["Question 2"], "Home town?");
    for (const char *key : {"Password", "Answer 1", "Answer 2"})
        EXPECT_FALSE(file->contains(key)) << key;

    std::string keychain = keychainText();
    for (const char *secret : {"Secret-1", "Rex", "Oslo"})
        EXPECT_EQ(keychain.find(secret), std::string::npos) << secret << " in clear in the keychain";
    auto first = digests();
    // One digest each for the passcode and the two answers; the questions stay in the preferences
    // file.
    ASSERT_EQ(first.size(), 3u);
    // rfind with start position 0 can match only at the beginning, so this tests the prefix.
    for (auto &[account, digest] : first)
        EXPECT_EQ(digest.rfind("pbkdf2-sha256$", 0), 0u) << account;

    // The same values again: new salts, so new digests.
    helper.savePassword(complete());
    auto second = digests();
    for (auto &[account, digest] : first)
        EXPECT_NE(second[account], digest) << account;
    // The digest has changed but the same passcode is still accepted, so the check has to work
    // with the salt of the digest now stored.
    EXPECT_TRUE(helper.isValidPassword("Secret-1"));
    // A nil answer removes its item.
    Password p = complete();
    // keepStoredAnswers is not set here, so a nil answer means remove; with it set, a nil answer
    // to an unchanged question keeps the stored digest.
    p.answer2.reset();
    helper.savePassword(p);
    EXPECT_EQ(digests().count(kPrefAnswer2), 0u);
}

TEST_F(PasscodeStoreTest, DisableForgetsEverything)
{
    auto prefs = AppPreference::sharedAppPreference();
    helper.savePassword(complete());
    // Has to come after the save, which clears this flag; otherwise the check below would show
    // nothing about disablePassword.
    prefs->setNeedLogin(true);
    helper.disablePassword();
    EXPECT_FALSE(prefs->needLogin());
    auto file = storetest::readPlistWithPython(AppPreference::prefFilePath());
    ASSERT_TRUE(file);
    // The switch is written as false, while the keys below are removed altogether.
    EXPECT_EQ((*file)["Enable Password"], false);
    for (const char *key : {"Password", "Question 1", "Answer 1", "Question 2", "Answer 2"})
        EXPECT_FALSE(file->contains(key)) << key;
    EXPECT_TRUE(digests().empty());
    EXPECT_FALSE(helper.isValidPassword("Secret-1"));
    EXPECT_FALSE(helper.isValidAnswer1AndAnswer2("Rex", "Oslo"));
}

TEST_F(PasscodeStoreTest, ClearValuesOfAnEarlierVersionMoveIntoTheKeychain)
{
    // Written straight to the file with its literal keys, because a save through the helper would
    // already put the secrets into the keychain.
    platform::PlistDict old;
    old["Enable Password"] = platform::PlistValue(true);
    old["Password"] = platform::PlistValue("1234");
    old["Question 1"] = platform::PlistValue("Q1");
    old["Answer 1"] = platform::PlistValue("A1");
    old["Question 2"] = platform::PlistValue("Q2");
    old["Answer 2"] = platform::PlistValue("A2");
    ASSERT_FALSE(platform::writePropertyList(AppPreference::prefFilePath(), platform::PlistValue(old),
                                             platform::PlistFormat::XML));
    // SetUp has already loaded once, before this file was written. This second load finds the
    // clear values and moves them.
    AppPreference::sharedAppPreference()->load();

    EXPECT_TRUE(PasswordHelper::isEnabledPassword());
    EXPECT_TRUE(helper.isValidPassword("1234"));
    EXPECT_TRUE(helper.isValidAnswer1AndAnswer2("A1", "A2"));
    EXPECT_EQ(PasswordHelper::storedQuestion1(), "Q1");
    // No save was called, so it is load() that took the secrets out of the file. The questions are
    // not secrets and stay where they were.
    auto file = storetest::readPlistWithPython(AppPreference::prefFilePath());
    ASSERT_TRUE(file);
    for (const char *key : {"Password", "Answer 1", "Answer 2"})
        EXPECT_FALSE(file->contains(key)) << key;
    EXPECT_EQ((*file)["Question 2"], "Q2");
    EXPECT_EQ(digests().size(), 3u);
}

TEST_F(PasscodeStoreTest, AKeychainThatRefusesTheDigestNeverTurnsTheLockOn)
{
    auto prefs = AppPreference::sharedAppPreference();
    // The keychain folder exists, then refuses every write.
    ASSERT_FALSE(helper.savePassword(complete()));
    // Leaves the lock off and the switch stored as false, the state that the refused save below
    // must not alter.
    helper.disablePassword();
    const std::string folder = platform::path::stringByDeletingLastPathComponent(platform::Keychain::shared().filePath());
    testsupport::UnwritableFolder unwritable(folder);
    if (!unwritable.active())
        GTEST_SKIP() << "cannot make " << folder << " unwritable here";

    // A successful save would clear this flag, so finding it still set shows that the refused one
    // stopped before that step.
    prefs->setNeedLogin(true);
    platform::OptError error = helper.savePassword(complete());
    ASSERT_TRUE(error) << "a passcode the keychain refused was reported stored";
    EXPECT_EQ(error->domain, PasswordHelper::kErrorDomain);
    EXPECT_EQ(error->code, PasswordHelper::kErrorNotStored);
    // Only the start of the message is fixed; the text after the colon is left open.
    EXPECT_EQ(error->localizedDescription.rfind("The password could not be stored: ", 0), 0u)
        << error->localizedDescription;
    EXPECT_FALSE(PasswordHelper::isEnabledPassword());
    EXPECT_TRUE(prefs->needLogin());
    auto file = storetest::readPlistWithPython(AppPreference::prefFilePath());
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["Enable Password"], false);
    EXPECT_TRUE(digests().empty());

    // A change refused the same way keeps the lock on with the old passcode.
    unwritable.release();
    // Needs the folder writable again, hence the release before it. It stores "Secret-1", the
    // passcode the refused change must leave in force.
    ASSERT_FALSE(helper.savePassword(complete()));
    // A local object, so it is destroyed at the end of the test body, before the fixture's
    // container.
    testsupport::UnwritableFolder again(folder);
    ASSERT_TRUE(again.active());
    Password change = complete();
    change.password = change.confirmPassword = "Secret-2";
    EXPECT_TRUE(helper.savePassword(change));
    EXPECT_TRUE(PasswordHelper::isEnabledPassword());
    EXPECT_TRUE(helper.isValidPassword("Secret-1"));
    EXPECT_FALSE(helper.isValidPassword("Secret-2"));
}

TEST_F(PasscodeStoreTest, AChangeKeepsTheStoredAnswersWhereNoneIsTyped)
{
    ASSERT_FALSE(helper.savePassword(complete()));
    // One answer is left empty and the other typed, so a single save has to keep one digest and
    // replace the other: "Rex" stays valid and "Oslo" gives way to "Bergen".
    Password change = complete();
    change.oldPassword = "Secret-1";
    change.password = change.confirmPassword = "Secret-2";
    change.answer1.reset();
    change.answer2 = "Bergen";
    platform::OptError error;
    // Only the change form keeps stored answers.
    EXPECT_FALSE(helper.canUpdatePasswordError(change, &error));
    change.keepStoredAnswers = true;
    ASSERT_TRUE(helper.canUpdatePasswordError(change, &error)) << error->localizedDescription;
    ASSERT_FALSE(helper.savePassword(change));
    EXPECT_TRUE(helper.isValidPassword("Secret-2"));
    EXPECT_TRUE(helper.isValidAnswer1AndAnswer2("Rex", "Bergen"));

    // With no answer stored there is nothing to keep.
    AppPreference::sharedAppPreference()->removeValueForKey(kPrefAnswer1);
    // The same change was accepted above. Answer 2 is still typed, so the missing stored answer 1
    // alone causes the refusal.
    EXPECT_FALSE(helper.canUpdatePasswordError(change, &error));
    EXPECT_EQ(error->localizedDescription, "please input question and answer!");
}


TEST_F(PasscodeStoreTest, AChangedQuestionNeedsItsAnswerAnUnchangedOneKeepsTheStoredDigest)
{
    // Each row is a change form filled in over the stored lock of complete(). An answer of nullopt
    // is one left empty, and a question counts as changed when its text differs from the stored
    // one.
    const struct {
        const char *what;
        std::optional<std::string> question1, answer1, question2, answer2;
        bool accepted;
        // Read only for accepted rows; a refused row leaves the loop body before they are used.
        const char *trueAnswer1, *trueAnswer2; // what the questions then take
    } cases[] = {
        {"both kept, no answer typed", "First pet?", std::nullopt, "Home town?", std::nullopt, true, "Rex", "Oslo"},
        {"first changed, no answer", "First car?", std::nullopt, "Home town?", std::nullopt, false, "Rex", "Oslo"},
        {"second changed, no answer", "First pet?", std::nullopt, "Best friend?", std::nullopt, false, "Rex", "Oslo"},
        {"first changed with its answer", "First car?", "Saab", "Home town?", std::nullopt, true, "Saab", "Oslo"},
        {"both changed with answers", "First car?", "Saab", "Best friend?", "Ida", true, "Saab", "Ida"},
        {"kept question, new answer", "First pet?", "Fido", "Home town?", std::nullopt, true, "Fido", "Oslo"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the same lock back for each row. An accepted row leaves "Secret-2" stored, so
        // without this the old passcode "Secret-1" would be refused in the row after it.
        ASSERT_FALSE(helper.savePassword(complete()));
        Password change = complete();
        change.keepStoredAnswers = true;
        change.oldPassword = "Secret-1";
        change.password = change.confirmPassword = "Secret-2";
        change.question1 = c.question1;
        change.answer1 = c.answer1;
        change.question2 = c.question2;
        change.answer2 = c.answer2;
        platform::OptError error;
        ASSERT_EQ(helper.canUpdatePasswordError(change, &error), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(error->code, 2001);
            EXPECT_EQ(error->localizedDescription, "please input question and answer!");
            // Saved all the same, a question is never left with another's answer.
            EXPECT_FALSE(helper.savePassword(change));
            // savePassword does not repeat the form's check, so callers must run
            // canUpdatePasswordError first. In the row "first changed, no answer" the save stores
            // "First car?" without an answer; had the old digest stayed, "Rex", the answer to
            // "First pet?", would still be taken for the new question.
            EXPECT_FALSE(helper.isValidAnswer1AndAnswer2("Rex", "Oslo"));
            continue;
        }
        ASSERT_FALSE(helper.savePassword(change));
        // Every row gives both questions, so the optionals dereferenced here are never empty.
        EXPECT_EQ(PasswordHelper::storedQuestion1(), *c.question1);
        EXPECT_EQ(PasswordHelper::storedQuestion2(), *c.question2);
        // Forgot Password takes the true answers to the questions now stored.
        EXPECT_TRUE(helper.isValidAnswer1AndAnswer2(c.trueAnswer1, c.trueAnswer2));
    }
}

} // namespace
