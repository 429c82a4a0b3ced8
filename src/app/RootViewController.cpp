/*
 * Builds the controller tree first and the views later: create() makes the main interface and the
 * lock screen as two children, and loadView() stacks their views once the root view is wanted.
 * After that, locking and unlocking are child transitions between the two. No flag records the
 * lock; isLocked() reads it from the view hierarchy, so code that moves the lock screen's view
 * also changes the answer. The iPad's viewer pane is reached through casts of one holder, which
 * yield nothing when a blank controller fills it.
 */
#include "app/RootViewController.h"

#include "app/PasswordHelper.h"
#include "platform/dispatch/Dispatch.h"
#include "remote/FtpSessionLog.h"
#include "transfer/TransmissionViewController.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "viewer/DetailViewController.h"

std::shared_ptr<RootViewController> RootViewController::create()
{
    auto root = std::make_shared<RootViewController>();
    root->build();
    return root;
}

std::shared_ptr<RootViewController::MasterList> RootViewController::makeMasterList()
{
    return MasterList::initWithStyle(UITableViewStyle::Grouped);
}

void RootViewController::build()
{
    serverViewController_ = makeMasterList();
    navigationController_ = UINavigationController::create(serverViewController_);
    const bool before7 = !CommonUtils::isIOS7orLater();
    if (!CommonUtils::isIPad()) {
        if (before7) {
            navigationController_->navigationBar()->setBarStyle(UIBarStyle::Black);
            navigationController_->toolbar()->setBarStyle(UIBarStyle::Black);
        }
        navigationController_->setToolbarHidden(false);
        addChildViewController(navigationController_);
    } else {
        detailViewController_ = ViewerPanes::make(nullptr);
        // A split view takes two controllers, so a blank one fills the detail side when no viewer
        // is there. The casts below then fail and leave the delegate and the pane unset.
        detailHolder_ = detailViewController_ ? detailViewController_->viewController() : std::make_shared<UIViewController>();
        auto detailNav = UINavigationController::create(detailHolder_);
        splitViewController_ = std::make_shared<UISplitViewController>();
        if (auto delegate = std::dynamic_pointer_cast<UISplitViewControllerDelegate>(detailHolder_))
            splitViewController_->setDelegate(delegate);
        if (auto pane = std::dynamic_pointer_cast<DetailViewController>(detailHolder_))
            pane->setSplitViewController(splitViewController_);
        splitViewController_->setViewControllers({navigationController_, detailNav});
        serverViewController_->setDetailViewController(detailViewController_);
        serverViewController_->setSplitViewController(splitViewController_);
        if (before7) {
            for (auto &nav : {navigationController_, detailNav}) {
                nav->navigationBar()->setBarStyle(UIBarStyle::Black);
                nav->toolbar()->setBarStyle(UIBarStyle::Black);
            }
        }
        navigationController_->setToolbarHidden(false);
        detailNav->setToolbarHidden(true);
        if (detailViewController_)
            TransmissionViewController::sharedTransmissionViewController()->setDetailViewController(detailHolder_);
        addChildViewController(splitViewController_);
    }
    loginViewController_ = std::make_shared<LoginViewController>();
    loginViewController_->setDelegate(weakAs<LoginViewControllerDelegate>());
    // Both children must be added before the first lock or unlock, because a transition works only
    // between children of the same parent.
    addChildViewController(loginViewController_);
    setWantsFullScreenLayout(true);
}

UIViewControllerPtr RootViewController::mainViewController() const
{
    // Set only in build()'s iPad branch, so its presence also tells the two layouts apart.
    if (splitViewController_) return splitViewController_;
    return navigationController_;
}

bool RootViewController::shouldLockDownApp()
{
    return PasswordHelper::isEnabledPassword() && AppPreference::sharedAppPreference()->needLogin();
}

void RootViewController::loadView()
{
    auto root = std::make_shared<UIView>(CommonUtils::screenBounds());
    root->setBackgroundColor(CommonUtils::isIOS7orLater() ? UIColor::whiteColor() : UIColor::blackColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(root);
    auto main = mainViewController();
    main->view()->setFrame(root->bounds());
    root->addSubview(main->view());
    // build() only added the child; UIKit expects the container to report the finished move
    // itself, once the view is in place.
    main->didMoveToParentViewController(sharedAs<UIViewController>());
    // Added after the main view, the lock's view lies on top. The early return also skips the
    // timer, so a launch under the lock gets no automatic popup, not even after unlocking.
    if (shouldLockDownApp()) {
        loginViewController_->view()->setFrame(root->bounds());
        root->addSubview(loginViewController_->view());
        loginViewController_->didMoveToParentViewController(sharedAs<UIViewController>());
        return;
    }
    std::weak_ptr<RootViewController> weak = weakAs<RootViewController>();
    // The weak pointer lets the root go before the delay ends. The lock may also come down within
    // that half second, which is why autoPopupMasterView() tests it again.
    platform::dispatch::after(platform::dispatch::main(), kAutoPopupDelay, [weak] {
        if (auto self = weak.lock()) self->autoPopupMasterView();
    });
}

void RootViewController::autoPopupMasterView()
{
    // Never under the lock; the pane decides the rest (portrait only).
    if (isLocked()) return;
    if (auto pane = std::dynamic_pointer_cast<DetailViewController>(detailHolder_)) pane->autoPopupMasterView();
}

void RootViewController::autoDismissMasterView()
{
    if (auto pane = std::dynamic_pointer_cast<DetailViewController>(detailHolder_)) pane->autoDismissMasterView();
}

bool RootViewController::isLocked()
{
    // The loaded checks come first because asking for view() would load it. A lock screen that was
    // loaded but has left the hierarchy counts as unlocked.
    return isViewLoaded() && loginViewController_->isViewLoaded() &&
           loginViewController_->view()->superview() == view();
}

void RootViewController::lockDownApp()
{
    if (isLocked()) return;
    if (CommonUtils::isIPad()) autoDismissMasterView();
    auto main = mainViewController();
    if (!isViewLoaded()) return; // the root view locks itself when it loads
    std::weak_ptr<RootViewController> weak = weakAs<RootViewController>();
    // A transition takes the view it leaves out of the hierarchy, so the completion puts the main
    // view back beneath the lock. didPassVerification() counts on finding it there.
    transitionFromViewControllerToViewControllerDurationOptionsAnimationsCompletion(
        main, loginViewController_, 0, UIViewAnimationOptionNone, [] {}, [weak, main](bool) {
            // The main interface stays loaded, directly under the lock.
            if (auto self = weak.lock()) self->view()->insertSubviewBelowSubview(main->view(), self->loginViewController_->view());
        });
}

void RootViewController::didPassVerification()
{
    if (!isLocked()) return;
    auto main = mainViewController();
    // The main view already lies under the lock; lift it out so that the
    // transition puts it back where the lock was.
    main->view()->removeFromSuperview();
    // When this ends the lock's view has no superview, and isLocked() turns false without further
    // bookkeeping.
    transitionFromViewControllerToViewControllerDurationOptionsAnimationsCompletion(
        loginViewController_, main, kUnlockDuration, UIViewAnimationOptionTransitionCrossDissolve, [] {}, [](bool) {});
}

// The lock simply stays up, since only didPassVerification() lifts it.
void RootViewController::didFailVerification() {}

bool RootViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o)
{
    // The main child decides even while the lock covers it, so both keep to the same orientations.
    return mainViewController()->shouldAutorotateToInterfaceOrientation(o);
}

bool RootViewController::prefersStatusBarHidden() const { return CommonUtils::isFullscreen(); }

void RootViewController::didReceiveMemoryWarning()
{
    UIViewController::didReceiveMemoryWarning();
    FtpSessionLog::clear();
}
