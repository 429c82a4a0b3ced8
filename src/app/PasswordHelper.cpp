/*
 * Checks what the passcode screens collected and turns it into one LockChange for the settings
 * store. The checks report the first failure as an error value and write nothing. A save should
 * pass its check first, because lockChangeForSave does not validate. The same keepsStoredAnswer
 * test serves the check and the making of the change, so an answer accepted as unchanged is also
 * left unchanged in the store.
 */
#include "app/PasswordHelper.h"

#include "platform/security/SecretDigest.h"
#include "util/AppPreference.h"

namespace {

// Returns false so that a check can report and leave in one statement; a null error pointer means
// the caller wants only the verdict.
bool fail(platform::OptError *error, int code, const char *message)
{
    if (error)
        *error = platform::makeError(PasswordHelper::kErrorDomain, code, message);
    return false;
}

bool anyQuestionOrAnswerMissing(const Password &p)
{
    return !p.question1 || !p.answer1 || !p.question2 || !p.answer2;
}

// An answer not entered that the change keeps as stored: only while its
// question stays the stored one, since the stored digest answers that
// question and no other.
bool keepsStoredAnswer(const Password &p, int which)
{
    const std::optional<std::string> &answer = which == 1 ? p.answer1 : p.answer2;
    const std::optional<std::string> &question = which == 1 ? p.question1 : p.question2;
    if (!p.keepStoredAnswers || answer || !question)
        return false;
    auto prefs = AppPreference::sharedAppPreference();
    // With "First pet?" stored, an empty answer passes while the form still says "First pet?"; any
    // edit to the question, even one letter, makes the answer required.
    if (prefs->stringForKey(which == 1 ? kPrefQuestion1 : kPrefQuestion2) != *question)
        return false;
    return prefs->hasSecretForKey(which == 1 ? kPrefAnswer1 : kPrefAnswer2);
}

} // namespace

bool PasswordHelper::isEnabledPassword()
{
    return AppPreference::sharedAppPreference()->boolForKey(kPrefEnablePassword);
}

bool PasswordHelper::isValidPassword(const std::optional<std::string> &text) const
{
    return text && AppPreference::sharedAppPreference()->verifyPassword(*text);
}

bool PasswordHelper::isValidAnswer1AndAnswer2(const std::optional<std::string> &answer1,
                                              const std::optional<std::string> &answer2) const
{
    // A missing answer ends the check before any digest is compared.
    if (!answer1 || !answer2)
        return false;
    auto prefs = AppPreference::sharedAppPreference();
    // Both digests are checked whatever the first gives, so the time taken
    // does not tell which answer was wrong.
    bool first = prefs->verifyAnswer1(*answer1);
    bool second = prefs->verifyAnswer2(*answer2);
    return first && second;
}

// The order of the tests decides which message is shown. They look for nullopt, not for an empty
// string, so the caller must turn empty input into nullopt, as the settings form does on each
// edit.
bool PasswordHelper::canSaveNewPasswordError(const Password &p, platform::OptError *error) const
{
    if (!p.password || !p.confirmPassword)
        return fail(error, 2001, "Please input password!");
    if (anyQuestionOrAnswerMissing(p))
        return fail(error, 2001, "please input question and answer!");
    if (!p.enablePassword)
        return fail(error, 2001, "Password is disabled!");
    if (*p.password != *p.confirmPassword)
        return fail(error, 2003, "Password and Confirm Password is not identity!");
    return true;
}

bool PasswordHelper::canUpdatePasswordError(const Password &p, platform::OptError *error) const
{
    if (!p.oldPassword || !p.password || !p.confirmPassword)
        return fail(error, 2001, "Please input password!");
    if (!p.question1 || !p.question2 || (!p.answer1 && !keepsStoredAnswer(p, 1)) ||
        (!p.answer2 && !keepsStoredAnswer(p, 2)))
        return fail(error, 2001, "please input question and answer!");
    if (!p.enablePassword)
        return fail(error, 2002, "Password is disabled!");
    // Comes after the tests that compare no digest, and before the confirmation test: a wrong old
    // passcode with a mismatched confirmation gives 2003, not 2004.
    if (!isValidPassword(p.oldPassword))
        return fail(error, 2003, "Invalid Password!");
    if (*p.password != *p.confirmPassword)
        return fail(error, 2004, "Password and Confirm Password is not identity!");
    return true;
}

LockChange PasswordHelper::lockChangeForSave(const Password &p) const
{
    LockChange change;
    change.enable = p.enablePassword;
    change.question1 = p.question1;
    change.question2 = p.question2;
    // An empty result stands for "remove the stored value", which differs from a digest never
    // assigned.
    auto digest = [](const std::optional<std::string> &secret) -> std::string {
        return secret && !secret->empty() ? platform::SecretDigest::make(*secret) : std::string();
    };
    change.passwordDigest = digest(p.password);
    // Left unassigned, the digest tells the store to keep its own; assigning digest(nullopt) here
    // would erase the answer the user meant to keep.
    if (!keepsStoredAnswer(p, 1))
        change.answer1Digest = digest(p.answer1);
    if (!keepsStoredAnswer(p, 2))
        change.answer2Digest = digest(p.answer2);
    return change;
}

platform::OptError PasswordHelper::applyLockChange(const LockChange &change)
{
    auto prefs = AppPreference::sharedAppPreference();
    // On failure needLogin is left as it was, since the lock in force has not changed.
    if (platform::OptError failed = prefs->changeLock(change)) {
        std::string why = failed->localizedDescription;
        // Ends the sentence with a single full stop: "Access denied" gains one, "Access denied."
        // does not get a second.
        if (!why.empty() && why.back() != '.')
            why += '.';
        return platform::makeError(kErrorDomain, kErrorNotStored, "The password could not be stored: " + why);
    }
    prefs->setNeedLogin(false);
    return std::nullopt;
}

platform::OptError PasswordHelper::savePassword(const Password &p)
{
    return applyLockChange(lockChangeForSave(p));
}

void PasswordHelper::disablePassword()
{
    LockChange off;
    // The digests must be set to empty strings explicitly, since unassigned ones would be kept and
    // the old passcode would stay stored.
    off.passwordDigest = off.answer1Digest = off.answer2Digest = std::string();
    AppPreference::sharedAppPreference()->setNeedLogin(false);
    (void)AppPreference::sharedAppPreference()->changeLock(off);
}

std::string PasswordHelper::storedQuestion1()
{
    return AppPreference::sharedAppPreference()->stringForKey(kPrefQuestion1);
}

std::string PasswordHelper::storedQuestion2()
{
    return AppPreference::sharedAppPreference()->stringForKey(kPrefQuestion2);
}
