// The passcode screens on both idioms: the lock screen through the console
// (wrong and right passcode, a lock that cannot be walked past), the
// forgot-password screen and the reset (the lock stays), and the passcode
// form by mode.
#include "app/ForgotPasswordViewController.h"
#include "app/PasswordSettingViewController.h"
#include "platform/foundation/Paths.h"
#include "platform/security/Keychain.h"
#include "tests/app/shell/ShellTestKit.h"
#include "tests/support/common/UnwritableFolder.h"

namespace shelltest {
namespace {

class PasscodeScreens : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        savePasscode();
    }
    // Stores the passcode "Secret-1" with its two questions; answers the
    // store's error.
    static platform::OptError savePasscode()
    {
        Password p;
        p.enablePassword = true;
        p.password = p.confirmPassword = "Secret-1";
        p.question1 = "First pet?";
        p.answer1 = "Rex";
        p.question2 = "Home town?";
        p.answer2 = "Oslo";
        return PasswordHelper().savePassword(p);
    }
    void lock()
    {
        AppPreference::sharedAppPreference()->setNeedLogin(true);
        root->lock();
        platform::MainLoop::drain();
    }
    bool locked() const { return UIApplication::sharedApplication().isLockScreenShown(); }
    // The form, pushed on the home stack as the settings screen would.
    std::shared_ptr<PasswordSettingViewController> openForm(int action)
    {
        auto form = std::make_shared<PasswordSettingViewController>(UITableViewStyle::Grouped);
        form->setAction(action);
        root->nav->pushViewControllerAnimated(form, false);
        return form;
    }
};

TEST_P(PasscodeScreens, WrongThenRightPasscode)
{
    lock();
    std::string out = drive("type #-2 secret-1\n"
                            "return #-2\n");
    EXPECT_TRUE(contains(out, "== Locked =="));
    // What goes into the secure field is never echoed in clear.
    EXPECT_TRUE(has(out, "> type #-2 ********")) << out;
    EXPECT_FALSE(contains(out, "secret-1")) << out;
    EXPECT_TRUE(contains(out, "Invalid Password")) << out;
    EXPECT_EQ(root->failed, 1);
    EXPECT_TRUE(locked());
    EXPECT_TRUE(AppPreference::sharedAppPreference()->needLogin());

    // The message goes at the next keystroke; the right passcode unlocks.
    out = drive("type #-2 Secret-1\nreturn #-2\n");
    EXPECT_EQ(root->passed, 1);
    EXPECT_FALSE(locked());
    EXPECT_FALSE(AppPreference::sharedAppPreference()->needLogin());
    EXPECT_TRUE(contains(out, "# Home")) << out;

    // The next lock starts with an empty field and no message.
    lock();
    out = drive("screen\n");
    EXPECT_TRUE(contains(out, "field #-2: [Enter Password: ]")) << out;
    EXPECT_FALSE(contains(out, "Invalid Password"));
}

TEST_P(PasscodeScreens, LockedEveryCommandAtTheInterfaceUnderItIsRefused)
{
    int taps = 0;
    root->home->navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle("Go", UIBarButtonItemStyle::Bordered, [&](UIBarButtonItem &) { ++taps; }));
    auto pushed = std::make_shared<UIViewController>();
    pushed->setTitle("Pushed");
    root->nav->pushViewControllerAnimated(pushed, false);
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 100, 30));
    field->setTag(5);
    pushed->view()->addSubview(field);
    // A popover (iPad) or a modal (iPhone) of the main interface is open too.
    auto content = std::make_shared<UITableViewController>();
    content->setTitle("Under");
    std::shared_ptr<UIPopoverController> popover;
    if (pad()) {
        popover = UIPopoverController::create(UINavigationController::create(content));
        popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectMake(0, 0, 10, 10), pushed->view(),
                                                                              UIPopoverArrowDirectionAny, false);
    } else {
        pushed->presentViewControllerAnimatedCompletion(UINavigationController::create(content), false);
    }
    lock();
    drive("back\nbutton Go\ntap Go\ntap Pushed\ntap 0.0\nswipe 0.0\noutside\ntype #5 abc\nreturn #5\n"
          "button Back\nalert OK\ntap Under\n");
    EXPECT_EQ(refused, 12);
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(root->nav->topViewController(), pushed);
    if (pad())
        EXPECT_TRUE(popover->isPopoverVisible());
    else
        EXPECT_TRUE(root->presentedViewController());
    EXPECT_TRUE(locked());
}

TEST_P(PasscodeScreens, ForgotPasswordResetsAndTheLockStays)
{
    lock();
    std::string out = drive("tap (i)\n");
    EXPECT_TRUE(contains(out, pad() ? "# Forgot Password\n" : "# Forgot Password [Cancel]\n")) << out;
    EXPECT_EQ(UIPopoverController::visiblePopovers().size(), pad() ? 1u : 0u);
    EXPECT_TRUE(contains(out, "Question: First pet?"));
    out = drive("type #-5 Rex\ntype #-7 oslo\ntap Next\n");
    EXPECT_TRUE(contains(out, "Your answer is incorrect!")) << out;
    out = drive("alert OK\ntype #-7 Oslo\ntap Next\n");
    // The reset form: no switch, the questions, the answers just verified.
    EXPECT_TRUE(contains(out, "# Password [Save]")) << out;
    EXPECT_FALSE(contains(out, "Enable Password"));
    EXPECT_TRUE(contains(out, "Question 1  [None: First pet?]")) << out;
    EXPECT_TRUE(contains(out, "Answer  [None: Rex]")) << out;
    // Back works inside the lock's own stack, and forward again.
    out = drive("back\ntap Next\ntype #-2 New-2\ntype #-3 New-3\nbutton Save\nwaitgone Loading...\n");
    EXPECT_TRUE(contains(out, "Password and Confirm Password is not identity!")) << out;
    out = drive("alert OK\ntype #-3 New-2\nbutton Save\nwaitgone Loading...\n");
    EXPECT_FALSE(contains(out, "New-2")) << out;
    // The forgot-password stack is closed; the lock stays until the new
    // passcode is entered.
    EXPECT_TRUE(locked());
    EXPECT_TRUE(contains(out, "field #-2: [Enter Password: ]")) << out;
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
    drive("type #-2 Secret-1\nreturn #-2\n");
    EXPECT_TRUE(locked());
    drive("type #-2 New-2\nreturn #-2\n");
    EXPECT_FALSE(locked());
    EXPECT_TRUE(PasswordHelper().isValidAnswer1AndAnswer2("Rex", "Oslo"));
}

TEST_P(PasscodeScreens, ForgotPasswordClosesWithoutChange)
{
    lock();
    drive(std::string("tap (i)\ntype #-5 Rex\n") + (pad() ? "outside\n" : "button Cancel\n"));
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(locked());
    EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(PasswordHelper().isValidPassword("Secret-1"));
    // Outside with nothing of the lock's own open is refused.
    drive("outside\n");
    EXPECT_EQ(refused, 1);
}

TEST_P(PasscodeScreens, InfoButtonTwiceClosesTheFirstPopover)
{
    if (!pad())
        GTEST_SKIP() << "the popover is the iPad's";
    lock();
    auto login = root->login;
    login->presentForgotPasswordViewController(*login->infoButton());
    auto first = login->myPopoverController();
    ASSERT_TRUE(first && first->isPopoverVisible());
    login->presentForgotPasswordViewController(*login->infoButton());
    EXPECT_FALSE(first->isPopoverVisible());
    EXPECT_NE(login->myPopoverController(), first);
    EXPECT_EQ(UIPopoverController::visiblePopovers().size(), 1u);
}

TEST_P(PasscodeScreens, ForgotPasswordOpensAndClosesOverAModalLeftUnderTheLock)
{
    // What may be open under the lock: a mail being written, Help, a folder
    // picker pushed from a screen, a promotion that arrived while locked.
    const struct {
        const char *title; // a mail's page shows its subject
        bool mail;
        bool fromPushedScreen;
        bool arrivesWhileLocked;
    } cases[] = {
        {"Half written", true, false, false},
        {"Help", false, false, false},
        {"Choose Folder", false, true, false},
        {"Promotion", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        UIViewControllerPtr under;
        if (c.mail) {
            auto mail = std::make_shared<MFMailComposeViewController>();
            mail->setSubject(c.title);
            under = mail;
        } else {
            auto screen = std::make_shared<UITableViewController>();
            screen->setTitle(c.title);
            under = UINavigationController::create(screen);
        }
        UIViewControllerPtr source = root->home;
        if (c.fromPushedScreen) {
            source = std::make_shared<UIViewController>();
            source->setTitle("Pushed");
            root->nav->pushViewControllerAnimated(source, false);
        }
        if (!c.arrivesWhileLocked)
            source->presentViewControllerAnimatedCompletion(under, false);
        lock();
        if (c.arrivesWhileLocked)
            source->presentViewControllerAnimatedCompletion(under, false);
        ASSERT_EQ(root->presentedViewController(), under);

        // Opened and cancelled: only the forgot-password screen goes.
        std::string out = drive("tap (i)\n");
        EXPECT_TRUE(contains(out, "# Forgot Password")) << out;
        drive(pad() ? "outside\n" : "button Cancel\n");
        EXPECT_EQ(refused, 0);
        EXPECT_TRUE(locked());
        EXPECT_EQ(root->presentedViewController(), under);
        EXPECT_FALSE(under->presentedViewController());
        EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());

        // Opened again and the passcode reset: the same.
        out = drive("tap (i)\ntype #-5 Rex\ntype #-7 Oslo\ntap Next\ntype #-2 N\ntype #-3 N\nbutton Save\nwaitgone Loading...\n");
        EXPECT_EQ(refused, 0) << out;
        EXPECT_TRUE(locked());
        EXPECT_EQ(root->presentedViewController(), under);
        EXPECT_FALSE(under->presentedViewController());

        // Unlocked, the modal is there as it was left.
        out = drive("type #-2 N\nreturn #-2\n");
        EXPECT_FALSE(locked());
        EXPECT_TRUE(contains(out, c.title)) << out;
        EXPECT_EQ(root->presentedViewController(), under);
        if (auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(under)) {
            EXPECT_EQ(mail->subject(), "Half written");
        }

        // Back to the start for the next case.
        under->dismissViewControllerAnimatedCompletion(false);
        root->nav->popToRootViewControllerAnimated(false);
        ASSERT_FALSE(savePasscode());
        platform::MainLoop::drain();
    }
}

TEST_P(PasscodeScreens, FormByMode)
{
    PasswordHelper().disablePassword();
    // Mode 0: only the switch until it is on; Save with it off.
    openForm(PasswordSettingViewController::kActionSetNew);
    std::string out = drive("screen\n");
    EXPECT_TRUE(contains(out, "0.0  Enable Password  [off]")) << out;
    EXPECT_FALSE(contains(out, "Confirm Password"));
    out = drive("button Save\nwaitgone Loading...\n");
    EXPECT_TRUE(contains(out, "Please input password!")) << out;
    out = drive("alert OK\ntap Enable Password\n");
    EXPECT_TRUE(contains(out, "1.1  Confirm Password  [None: ]")) << out;
    EXPECT_TRUE(contains(out, "[Forgot Password]"));
    out = drive("type #-2 abc\ntype #-3 abc\ntype #-4 Q1\ntype #-5 A1\ntype #-6 Q2\ntype #-7 A2\nbutton Save\nwaitgone Loading...\n");
    EXPECT_EQ(refused, 0) << out;
    EXPECT_TRUE(PasswordHelper::isEnabledPassword());
    EXPECT_TRUE(PasswordHelper().isValidPassword("abc"));
    EXPECT_EQ(root->nav->topViewController(), root->home);

    // Mode 1: the stored questions are shown, a cleared question counts as
    // not entered; answers left empty keep the stored ones (which cannot be
    // shown) while their questions stay, a changed question needs its
    // answer, a typed answer replaces its stored one.
    openForm(PasswordSettingViewController::kActionChange);
    out = drive("screen\n");
    EXPECT_TRUE(contains(out, "1.0  Old Password  [None: ]")) << out;
    EXPECT_TRUE(contains(out, "Question 1  [None: Q1]")) << out;
    EXPECT_TRUE(contains(out, "Question 2  [None: Q2]")) << out;
    out = drive("type #-1 abc\ntype #-2 xyz\ntype #-3 xyz\ntype #-4 \nbutton Save\nwaitgone Loading...\n");
    EXPECT_TRUE(contains(out, "please input question and answer!")) << out;
    // A changed question without its answer fails before the passcode is
    // even compared.
    out = drive("alert OK\ntype #-4 Q1b\ntype #-1 wrong\nbutton Save\nwaitgone Loading...\n");
    EXPECT_TRUE(contains(out, "please input question and answer!")) << out;
    out = drive("alert OK\ntype #-5 A1b\nbutton Save\nwaitgone Loading...\n");
    EXPECT_TRUE(contains(out, "Invalid Password!")) << out;
    EXPECT_TRUE(PasswordHelper().isValidPassword("abc"));
    out = drive("alert OK\ntype #-1 abc\nbutton Save\nwaitgone Loading...\n");
    EXPECT_FALSE(contains(out, "please input question and answer!")) << out;
    EXPECT_TRUE(PasswordHelper().isValidPassword("xyz"));
    EXPECT_EQ(PasswordHelper::storedQuestion1(), "Q1b");
    EXPECT_TRUE(PasswordHelper().isValidAnswer1AndAnswer2("A1b", "A2"));
    EXPECT_EQ(root->nav->topViewController(), root->home);
    openForm(PasswordSettingViewController::kActionChange);
    drive("type #-1 xyz\ntype #-2 xyz\ntype #-3 xyz\ntype #-7 B2\nbutton Save\nwaitgone Loading...\n");
    EXPECT_TRUE(PasswordHelper().isValidAnswer1AndAnswer2("A1b", "B2"));
    EXPECT_FALSE(PasswordHelper().isValidAnswer1AndAnswer2("A1b", "A2"));

    // Mode 1 with the switch off: off without asking for the old passcode.
    openForm(PasswordSettingViewController::kActionChange);
    drive("tap Enable Password\nbutton Save\nwaitgone Loading...\n");
    EXPECT_FALSE(PasswordHelper::isEnabledPassword());
    EXPECT_FALSE(PasswordHelper().isValidPassword("xyz"));
    EXPECT_EQ(root->nav->topViewController(), root->home);
}

TEST_P(PasscodeScreens, APasscodeTheKeychainRefusesIsAnErrorAndTheLockStaysOff)
{
    PasswordHelper().disablePassword();
    const std::string folder = platform::path::stringByDeletingLastPathComponent(platform::Keychain::shared().filePath());
    testsupport::UnwritableFolder unwritable(folder);
    if (!unwritable.active())
        GTEST_SKIP() << "cannot make " << folder << " unwritable here";
    auto form = openForm(PasswordSettingViewController::kActionSetNew);
    std::string out = drive("tap Enable Password\ntype #-2 abc\ntype #-3 abc\ntype #-4 Q1\ntype #-5 A1\n"
                            "type #-6 Q2\ntype #-7 A2\nbutton Save\nwaitgone Loading...\n");
    EXPECT_TRUE(contains(out, "The password could not be stored")) << out;
    EXPECT_FALSE(PasswordHelper::isEnabledPassword());
    EXPECT_EQ(root->nav->topViewController(), form);
    drive("alert OK\n");
    // Once the keychain takes it, the same Save turns the lock on.
    unwritable.release();
    out = drive("button Save\nwaitgone Loading...\n");
    EXPECT_FALSE(contains(out, "could not be stored")) << out;
    EXPECT_TRUE(PasswordHelper::isEnabledPassword());
    EXPECT_TRUE(PasswordHelper().isValidPassword("abc"));
    EXPECT_EQ(root->nav->topViewController(), root->home);
}

INSTANTIATE_TEST_SUITE_P(Idioms, PasscodeScreens,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace shelltest
