// A passcode save or switch-off cut by the end of the process: a child
// process runs the save with the N-th crash point armed (SIGKILL right after
// that write), for N = 1, 2, ... until the save runs through; after each
// end the test starts again as the application does (leftovers removed,
// settings loaded) and checks that the old lock works whole or the new one
// does, never a mix, and that no keychain temporary file is left.
#include "app/PasswordHelper.h"

#include "platform/foundation/CrashPoint.h"
#include "platform/security/Keychain.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Lock {
    bool enabled;
    const char *passcode; // nullptr: none stored
    const char *question1, *answer1, *question2, *answer2;
};

const Lock kOld = {true, "Secret-1", "First pet?", "Rex", "Home town?", "Oslo"};

Password saving(const Lock &lock)
{
    Password p;
    p.enablePassword = lock.enabled;
    p.oldPassword = kOld.passcode;
    p.password = p.confirmPassword = lock.passcode;
    p.question1 = lock.question1;
    p.answer1 = lock.answer1;
    p.question2 = lock.question2;
    p.answer2 = lock.answer2;
    return p;
}

// Whether the stored lock is this one, whole: switch, passcode, questions,
// and the answers to exactly those questions.
bool isStored(const Lock &lock)
{
    PasswordHelper helper;
    auto prefs = AppPreference::sharedAppPreference();
    if (PasswordHelper::isEnabledPassword() != lock.enabled)
        return false;
    if (!lock.passcode) {
        return !prefs->hasSecretForKey(kPrefPassword) && !prefs->hasSecretForKey(kPrefAnswer1) &&
               !prefs->hasSecretForKey(kPrefAnswer2) && PasswordHelper::storedQuestion1().empty() &&
               PasswordHelper::storedQuestion2().empty();
    }
    return helper.isValidPassword(lock.passcode) && PasswordHelper::storedQuestion1() == lock.question1 &&
           PasswordHelper::storedQuestion2() == lock.question2 &&
           helper.isValidAnswer1AndAnswer2(lock.answer1, lock.answer2);
}

std::vector<std::string> keychainTemporaryFiles()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(platform::Keychain::shared().folderPath(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

struct SaveCase {
    const char *name;
    Lock after;
    std::function<void()> save;
};

TEST(PasscodeInterruptedSave, AnEndAtAnyWriteLeavesTheOldLockOrTheNewOneWhole)
{
    const Lock newPasscode = {true, "Secret-2", "First pet?", "Rex", "Home town?", "Oslo"};
    const Lock newQuestions = {true, "Secret-1", "First car?", "Saab", "Best friend?", "Ida"};
    const Lock off = {false, nullptr, nullptr, nullptr, nullptr, nullptr};
    const SaveCase cases[] = {
        {"switch off", off, [] { PasswordHelper().disablePassword(); }},
        {"change passcode", newPasscode,
         [&] {
             // The change form: answers left empty keep the stored ones.
             Password p = saving(newPasscode);
             p.answer1.reset();
             p.answer2.reset();
             p.keepStoredAnswers = true;
             ASSERT_FALSE(PasswordHelper().savePassword(p));
         }},
        {"change questions", newQuestions,
         [&] {
             Password p = saving(newQuestions);
             p.keepStoredAnswers = true;
             ASSERT_FALSE(PasswordHelper().savePassword(p));
         }},
    };
    for (const auto &c : cases) {
        int ends = 0;
        bool ranThrough = false;
        for (int n = 1; n < 50 && !ranThrough; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", end at write " + std::to_string(n));
            testsupport::ScopedContainer container;
            AppPreference::sharedAppPreference()->load();
            ASSERT_FALSE(PasswordHelper().savePassword(saving(kOld)));
            ASSERT_TRUE(isStored(kOld));

            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                platform::armCrashPoints(n);
                c.save();
                _exit(::testing::Test::HasFailure() ? 3 : 0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFEXITED(status)) {
                ASSERT_EQ(WEXITSTATUS(status), 0) << "the save failed in the child";
                ranThrough = true;
            } else {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                ++ends;
            }

            // The next start.
            platform::Keychain::shared().removeLeftoverTemporaryFiles();
            AppPreference::sharedAppPreference()->load();
            EXPECT_TRUE(keychainTemporaryFiles().empty());
            const bool old = isStored(kOld);
            const bool now = isStored(c.after);
            EXPECT_TRUE(old || now) << "neither the old lock nor the new one is stored whole";
            if (ranThrough)
                EXPECT_TRUE(now);
        }
        EXPECT_TRUE(ranThrough);
        // The sweep really cut the save at several writes.
        EXPECT_GE(ends, 3) << c.name;
    }
}

} // namespace
