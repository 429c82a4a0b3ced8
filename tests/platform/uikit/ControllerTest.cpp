/*
 * Checks how view controllers load, appear, disappear and rotate inside navigation, modal,
 * containment, popover and split containers. LoggingController instances share one Log, so
 * callbacks from different controllers fall into a single sequence and their interleaving can be
 * compared. Tests usually show a window first, clear the log, perform one transition and then
 * check both the log and the resulting appearance states. Callbacks and completions are expected
 * by the time the triggering call returns, even for animated transitions, so nothing here waits.
 */
#include "UIKitFixture.h"

namespace {

using ControllerTest = UIKitTest;
using Log = std::vector<std::string>;

// Loading and appearing are separate steps: making the controller the root of a window loads its
// view, but the appearance callbacks wait until the window is made visible. Creating the
// controller does neither.
TEST_F(ControllerTest, ViewLoadsLazilyAndAppearsWhenTheWindowShows)
{
    Log log;
    auto root = std::make_shared<LoggingController>("root", log);
    EXPECT_FALSE(root->isViewLoaded());
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(root);
    EXPECT_EQ(log, (Log{"root.loadView", "root.viewDidLoad"}));
    window->makeKeyAndVisible();
    EXPECT_EQ(log, (Log{"root.loadView", "root.viewDidLoad", "root.willAppear", "root.didAppear"}));
    EXPECT_EQ(root->appearanceState(), UIAppearanceState::Appeared);
}

// Both "will" calls come before either "did" call, and within each pair the controller that leaves
// is told first. On a push the new view is loaded before all of these; on the way back `a` is
// already loaded, so no load entries appear.
TEST_F(ControllerTest, PushAndPopSendTheCallbacksInThePlatformOrder)
{
    Log log;
    auto a = std::make_shared<LoggingController>("a", log);
    auto b = std::make_shared<LoggingController>("b", log);
    auto nav = UINavigationController::create(a);
    auto window = showWindow(nav);
    log.clear();

    nav->pushViewControllerAnimated(b, true);
    EXPECT_EQ(log, (Log{"b.loadView", "b.viewDidLoad", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
    EXPECT_EQ(nav->topViewController(), b);
    EXPECT_EQ(b->navigationController(), nav);
    // The back button is named after the controller underneath. Here `a` has no title yet, so the
    // general word is used; setting the title afterwards changes the answer at once.
    EXPECT_EQ(nav->backButtonTitle(), "Back");
    a->setTitle("Servers");
    EXPECT_EQ(nav->backButtonTitle(), "Servers");

    log.clear();
    EXPECT_TRUE(nav->simulateBack());
    EXPECT_EQ(log, (Log{"b.willDisappear", "a.willAppear", "b.didDisappear", "a.didAppear"}));
    // Popping also detaches the controller from its container, while the local pointer keeps it
    // alive for this check.
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_FALSE(nav->simulateBack()); // the root stays
}

// Popping two controllers at once returns both, yet it is a single transition between the top and
// the root. The stack shrinks from three to one.
TEST_F(ControllerTest, PopToRootTakesEveryControllerAboveIt)
{
    Log log;
    auto a = std::make_shared<LoggingController>("a", log);
    auto nav = UINavigationController::create(a);
    auto window = showWindow(nav);
    auto b = std::make_shared<LoggingController>("b", log);
    auto c = std::make_shared<LoggingController>("c", log);
    nav->pushViewControllerAnimated(b, false);
    nav->pushViewControllerAnimated(c, false);
    log.clear();
    auto popped = nav->popToRootViewControllerAnimated(true);
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // b was covered already: only c disappears.
    EXPECT_EQ(log, (Log{"c.willDisappear", "a.willAppear", "c.didDisappear", "a.didAppear"}));
}

// A full-screen modal runs the same four-step appearance sequence as a push, with the presenter as
// the side that leaves. The presentation is held by the navigation controller although `a` was
// asked to present, and `a` still finds the modal through its chain.
TEST_F(ControllerTest, AFullScreenModalCoversAndUncoversThePresenter)
{
    Log log;
    auto a = std::make_shared<LoggingController>("a", log);
    auto nav = UINavigationController::create(a);
    auto window = showWindow(nav);
    auto m = std::make_shared<LoggingController>("m", log);
    log.clear();

    bool presented = false;
    a->presentViewControllerAnimatedCompletion(m, true, [&] { presented = true; });
    EXPECT_TRUE(presented);
    EXPECT_EQ(log, (Log{"m.loadView", "m.viewDidLoad", "a.willDisappear", "m.willAppear", "a.didDisappear", "m.didAppear"}));
    EXPECT_EQ(m->presentingViewController(), nav); // held by the top of a's chain
    EXPECT_EQ(a->presentedViewController(), m);

    log.clear();
    // Filled inside the completion, so it captures the states at that moment rather than after the
    // dismiss call has returned.
    std::vector<UIAppearanceState> atCompletion;
    m->dismissViewControllerAnimatedCompletion(true, [&] {
        atCompletion = {m->appearanceState(), a->appearanceState()};
    });
    EXPECT_EQ(log, (Log{"m.willDisappear", "a.willAppear", "m.didDisappear", "a.didAppear"}));
    // The completion runs after the dismissal has finished.
    EXPECT_EQ(atCompletion, (std::vector<UIAppearanceState>{UIAppearanceState::Disappeared, UIAppearanceState::Appeared}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// One controller can hold one presentation at a time. The second request from the root changes
// nothing and its completion is not run; the chain grows only from its end, as root, first,
// second.
TEST_F(ControllerTest, PresentingTwiceFromTheSameChainIsRefused)
{
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    root->presentViewControllerAnimatedCompletion(first, false);
    bool ran = false;
    root->presentViewControllerAnimatedCompletion(second, false, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(second->appearanceState(), UIAppearanceState::Disappeared);
    // A presented controller can present in its turn.
    first->presentViewControllerAnimatedCompletion(second, false);
    EXPECT_EQ(second->appearanceState(), UIAppearanceState::Appeared);
    EXPECT_EQ(first->appearanceState(), UIAppearanceState::Disappeared);
    // Dismissing from the root takes the whole chain away.
    root->dismissViewControllerAnimatedCompletion(false);
    EXPECT_EQ(first->appearanceState(), UIAppearanceState::Disappeared);
    EXPECT_EQ(second->appearanceState(), UIAppearanceState::Disappeared);
    EXPECT_EQ(root->appearanceState(), UIAppearanceState::Appeared);
}

// A form sheet does not cover the whole pad screen, so the presenter gets no disappearance
// callbacks and stays Appeared. The idiom has to be set before presenting, since the outcome
// depends on it.
TEST_F(ControllerTest, AFormSheetOnThePadLeavesThePresenterOnScreen)
{
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    Log log;
    auto root = std::make_shared<LoggingController>("root", log);
    auto window = showWindow(root);
    auto sheet = std::make_shared<LoggingController>("sheet", log);
    sheet->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    log.clear();
    root->presentViewControllerAnimatedCompletion(sheet, true);
    EXPECT_EQ(log, (Log{"sheet.loadView", "sheet.viewDidLoad", "sheet.willAppear", "sheet.didAppear"}));
    EXPECT_EQ(root->appearanceState(), UIAppearanceState::Appeared);
}

TEST_F(ControllerTest, ContainmentTransitionSwapsChildren)
{
    Log log;
    auto parent = std::make_shared<LoggingController>("p", log);
    auto main = std::make_shared<LoggingController>("main", log);
    auto lock = std::make_shared<LoggingController>("lock", log);
    parent->addChildViewController(main);
    parent->addChildViewController(lock);
    auto window = showWindow(parent);
    // Adding a child does not put its view on screen, so the test inserts the first child's view
    // itself and then reports the move as finished. The other child's view is left unloaded, which
    // is why the transition begins with its load entries.
    parent->view()->addSubview(main->view());
    main->didMoveToParentViewController(parent);
    log.clear();

    bool completed = false;
    // Zero duration, no options and no animation block: what remains is the swap itself. The call
    // removes the old view, adds the new one under the parent's view and sends the appearance
    // callbacks to both children.
    parent->transitionFromViewControllerToViewControllerDurationOptionsAnimationsCompletion(
        main, lock, 0, 0, {}, [&](bool finished) { completed = finished; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(log, (Log{"lock.loadView", "lock.viewDidLoad", "main.willDisappear", "lock.willAppear",
                        "main.didDisappear", "lock.didAppear"}));
    EXPECT_EQ(main->view()->superview(), nullptr);
    EXPECT_EQ(lock->view()->superview(), parent->view());
}

// A rotation is passed on only if the shown controller allows it. While `rotates` is false the
// device turns but the interface stays in portrait and nothing is logged.
TEST_F(ControllerTest, RotationReachesTheShownControllersWhenAllowed)
{
    Log log;
    auto a = std::make_shared<LoggingController>("a", log);
    auto nav = UINavigationController::create(a);
    auto window = showWindow(nav);
    log.clear();

    a->rotates = false;
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(a->interfaceOrientation(), UIInterfaceOrientation::Portrait);

    a->rotates = true;
    // The interface never left portrait, so turning the device back causes no callback; the single
    // "a.didRotate" comes from the next line.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeRight);
    EXPECT_EQ(log, (Log{"a.didRotate"}));
    // Device and interface landscape are named from opposite sides: turning the device to the
    // right makes the interface LandscapeLeft. The view's size swaps from 320 by 568 to 568 by
    // 320.
    EXPECT_EQ(a->interfaceOrientation(), UIInterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(nav->view()->frame().size, (CGSize{568, 320}));
}

// The item is tied to its controller: a tap switches editing on and renames the same item from
// "Edit" to "Done".
TEST_F(ControllerTest, EditButtonTogglesEditing)
{
    auto vc = std::make_shared<UIViewController>();
    auto item = vc->editButtonItem();
    EXPECT_EQ(item->title(), "Edit");
    EXPECT_TRUE(item->simulateTap());
    EXPECT_TRUE(vc->isEditing());
    EXPECT_EQ(item->title(), "Done");
}

// Answers whether a tap outside may close the popover, through `allow`, and counts the dismissals
// it is told of.
class PopoverDelegate : public UIPopoverControllerDelegate {
public:
    bool popoverControllerShouldDismissPopover(UIPopoverController &) override { return allow; }
    void popoverControllerDidDismissPopover(UIPopoverController &) override { ++dismissed; }
    bool allow = true;
    int dismissed = 0;
};

TEST_F(ControllerTest, PopoverContentAppearsAndATapOutsideClosesIt)
{
    Log log;
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    auto content = std::make_shared<LoggingController>("menu", log);
    auto delegate = std::make_shared<PopoverDelegate>();
    {
        auto popover = UIPopoverController::create(content);
        popover->setDelegate(delegate);
        auto item = UIBarButtonItem::withTitle("Sort", UIBarButtonItemStyle::Plain, {});
        popover->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(item, UIPopoverArrowDirectionAny, true);
    } // the caller lets go; the shown popover stays
    ASSERT_EQ(UIPopoverController::visiblePopovers().size(), 1u);
    auto popover = UIPopoverController::visiblePopovers().front();
    // The content finds the popover that hosts it, just as a pushed controller finds its
    // navigation controller.
    EXPECT_EQ(content->popoverController(), popover);
    EXPECT_EQ(content->appearanceState(), UIAppearanceState::Appeared);

    // The delegate's refusal makes the tap report false and leaves the popover open; the same tap
    // closes it once `allow` is true.
    delegate->allow = false;
    EXPECT_FALSE(popover->simulateTapOutside());
    EXPECT_TRUE(popover->isPopoverVisible());
    delegate->allow = true;
    EXPECT_TRUE(popover->simulateTapOutside());
    EXPECT_EQ(delegate->dismissed, 1);
    EXPECT_EQ(content->appearanceState(), UIAppearanceState::Disappeared);

    // Dismissing from code does not tell the delegate.
    popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectZero, root->view(), UIPopoverArrowDirectionAny, false);
    popover->dismissPopoverAnimated(true);
    EXPECT_EQ(delegate->dismissed, 1);
    EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
}

// Keeps the button and popover handed over when the master is hidden, so a test can use them as an
// app would. The popover is released when the master is shown again, because it is then no longer
// the way to reach it.
class SplitDelegate : public UISplitViewControllerDelegate {
public:
    void splitViewControllerWillHideViewControllerWithBarButtonItemForPopoverController(
        UISplitViewController &, const UIViewControllerPtr &, const UIBarButtonItemPtr &item,
        const UIPopoverControllerPtr &popover) override
    {
        events.push_back("hide");
        // The parameters have the same names as the members and hide them, so `this->` is needed
        // to store the values.
        this->item = item;
        this->popover = popover;
    }
    void splitViewControllerWillShowViewControllerInvalidatingBarButtonItem(UISplitViewController &,
                                                                           const UIViewControllerPtr &,
                                                                           const UIBarButtonItemPtr &) override
    {
        events.push_back("show");
        popover.reset();
    }
    std::vector<std::string> events;
    UIBarButtonItemPtr item;
    UIPopoverControllerPtr popover;
};

// The device starts upright, so showing the split view hides the master at once. Only the detail
// controller appears until the button is tapped.
TEST_F(ControllerTest, SplitViewHidesTheMasterInPortraitAndShowsItInLandscape)
{
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    Log log;
    auto master = std::make_shared<LoggingController>("master", log);
    auto detail = std::make_shared<LoggingController>("detail", log);
    auto split = std::make_shared<UISplitViewController>();
    auto delegate = std::make_shared<SplitDelegate>();
    split->setDelegate(delegate);
    split->setViewControllers({master, detail});
    auto window = showWindow(split);

    EXPECT_EQ(delegate->events, (std::vector<std::string>{"hide"}));
    EXPECT_FALSE(split->isShowingMaster());
    EXPECT_EQ(master->appearanceState(), UIAppearanceState::Disappeared);
    EXPECT_EQ(detail->appearanceState(), UIAppearanceState::Appeared);

    // The handed-over button shows the master in its popover.
    ASSERT_TRUE(delegate->item);
    EXPECT_TRUE(delegate->item->simulateTap());
    EXPECT_TRUE(delegate->popover->isPopoverVisible());
    EXPECT_EQ(master->appearanceState(), UIAppearanceState::Appeared);
    EXPECT_EQ(master->splitViewController(), split);

    // Turning to landscape while the popover is open moves the master from the popover to its
    // place beside the detail: the popover closes, the delegate hears "show", and the master ends
    // up Appeared.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"hide", "show"}));
    EXPECT_TRUE(split->isShowingMaster());
    EXPECT_TRUE(UIPopoverController::visiblePopovers().empty());
    EXPECT_EQ(master->appearanceState(), UIAppearanceState::Appeared);

    // Hides the master in landscape too, where it would otherwise stay visible, and the delegate
    // is told just as it is on a rotation.
    split->toggleMasterView();
    EXPECT_FALSE(split->isShowingMaster());
    EXPECT_EQ(master->appearanceState(), UIAppearanceState::Disappeared);
    EXPECT_EQ(delegate->events.back(), "hide");
}

} // namespace

// The fixture alias sits in the unnamed namespace above but is still visible here, because its
// names can be used in the enclosing scope.
TEST_F(ControllerTest, DismissalsRememberWhetherTheyWereAskedToAnimate)
{
    auto root = std::make_shared<UIViewController>();
    auto window = showWindow(root);
    // The flag is static and shared by all controllers, so an earlier dismissal could have left it
    // true.
    UIViewController::resetLastDismissalAnimated();
    EXPECT_FALSE(UIViewController::lastDismissalAnimated());
    // The order matters: false equals the reset value, so it is the second round that proves the
    // flag is written.
    for (bool animated : {false, true}) {
        root->presentViewControllerAnimatedCompletion(std::make_shared<UIViewController>(), false);
        root->dismissViewControllerAnimatedCompletion(animated);
        EXPECT_EQ(UIViewController::lastDismissalAnimated(), animated);
    }
    auto popover = UIPopoverController::create(std::make_shared<UIViewController>());
    EXPECT_FALSE(popover->lastDismissAnimated());
    // The popover keeps its own flag, which starts false. True comes first to show it being set,
    // and false afterwards shows that each dismissal overwrites it.
    for (bool animated : {true, false}) {
        popover->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRectMake(0, 0, 1, 1), root->view(),
                                                                            UIPopoverArrowDirectionAny, false);
        popover->dismissPopoverAnimated(animated);
        EXPECT_EQ(popover->lastDismissAnimated(), animated);
        EXPECT_FALSE(popover->isPopoverVisible());
    }
}
