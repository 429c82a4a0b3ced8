// PasswordHelper: the passcode lock's checks and its storage, over the
// settings store.
//
// "Enable Password" and the two questions are kept in the preferences file;
// the passcode and the two answers only as salted digests in the keychain
// (AppPreference keeps them so and compares them in constant time), so none
// of them can be read back: a check compares, a save replaces.
//
// Password is the value the passcode screens fill field by field; nullopt
// means "not entered".
//
// A save is made of two halves: lockChangeForSave makes the digests (slow:
// a noticeable fraction of a second each) before anything is written, on
// any thread; applyLockChange then writes the whole new state in one step
// (AppPreference::changeLock), so an end of the process at any moment
// leaves the old lock or the new one, never a lock that nothing opens or
// questions with another question's answer.
//
// Errors are values of the domain "PasswordHelper" carrying the message the
// screens show. The checks and lockChangeForSave may run on any thread;
// applyLockChange, savePassword and disablePassword on the main thread.
#pragma once

#include "platform/foundation/Error.h"
#include "util/AppPreference.h"

#include <optional>
#include <string>

struct Password {
    bool enablePassword = false;
    std::optional<std::string> oldPassword;
    std::optional<std::string> password;
    std::optional<std::string> confirmPassword;
    std::optional<std::string> question1;
    std::optional<std::string> answer1;
    std::optional<std::string> question2;
    std::optional<std::string> answer2;
    // Set by the change form: an answer not entered keeps the stored one
    // while its question is the stored question (the form cannot show a
    // digest, so an empty field means "unchanged"); a changed question
    // needs its answer.
    bool keepStoredAnswers = false;
};

class PasswordHelper {
public:
    static constexpr const char *kErrorDomain = "PasswordHelper";

    // "Enable Password" is present and true.
    static bool isEnabledPassword();
    // Whether the text is the stored passcode, exactly. False for nullopt
    // and when no passcode is stored.
    bool isValidPassword(const std::optional<std::string> &text) const;
    // Both answers match the stored ones exactly; false when either is
    // nullopt or not stored.
    bool isValidAnswer1AndAnswer2(const std::optional<std::string> &answer1,
                                  const std::optional<std::string> &answer2) const;
    // Validation of a first passcode or of a reset; on false *error (when
    // given) names the first failure.
    bool canSaveNewPasswordError(const Password &passwd, platform::OptError *error) const;
    // Validation of a change of the passcode. With keepStoredAnswers an
    // answer not entered passes when one is stored for an unchanged
    // question.
    bool canUpdatePasswordError(const Password &passwd, platform::OptError *error) const;
    // The new state a save stores: the switch, the questions, and the
    // digests of the passcode and the answers (nullopt removes a value; with
    // keepStoredAnswers an answer not entered keeps the stored digest).
    // Slow; writes nothing.
    LockChange lockChangeForSave(const Password &passwd) const;
    // Stores the change in one step, then clears needLogin. When the
    // keychain refuses it nothing changes and the error says so (code
    // kErrorNotStored): a lock is never turned on that its passcode cannot
    // open.
    platform::OptError applyLockChange(const LockChange &change);
    // lockChangeForSave then applyLockChange, on the calling thread.
    platform::OptError savePassword(const Password &passwd);
    static constexpr int kErrorNotStored = 2005;
    // Clears needLogin, stores the switch off and forgets the passcode, the
    // questions and the answers, in one step as a save does.
    void disablePassword();

    // The stored questions (empty when none).
    static std::string storedQuestion1();
    static std::string storedQuestion2();
};
