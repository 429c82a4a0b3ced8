// RootViewController: the window's root, made once at launch by the
// application delegate. It lays out the interface (iPhone: one navigation
// stack starting at the master list; iPad: a split view with that stack as
// the master pane and the one viewer pane as the detail) and hosts the lock
// screen as its second child, switching between the two.
//
// Children, in the order added: the main child (the navigation controller on
// the iPhone, the split view on the iPad), then the lock screen. The lock
// screen's view covers the main child's while a passcode is set and
// needLogin is true; the main child stays loaded under it, so unlocking
// brings back the interface exactly as it was left (stacks, modals,
// popovers). The lock screen registers itself with the application, which
// makes it the top-most layer and the only one taking input while shown.
//
// The master list is the server list, made in one place, makeMasterList().
// On the iPad it is handed the split view and the viewer pane.
//
// Main thread only.
#pragma once

#include "app/LoginViewController.h"
#include "browser/ViewerPane.h"
#include "browser/servers/ServerListViewController.h"
#include "platform/uikit/UIKit.h"

#include <memory>

class RootViewController : public UIViewController, public LoginViewControllerDelegate {
public:
    // What the master navigation stack starts at.
    using MasterList = ServerListViewController;

    // Use create(): the controllers are built with the root as the lock
    // screen's delegate, which needs the root's shared pointer.
    static std::shared_ptr<RootViewController> create();

    // Seconds after the root view loads, unlocked, when the iPad's master
    // list pops up over the viewer pane in portrait.
    static constexpr double kAutoPopupDelay = 0.5;
    // The unlock's cross-dissolve.
    static constexpr double kUnlockDuration = 0.25;

    std::shared_ptr<UINavigationController> navigationController() const { return navigationController_; }
    std::shared_ptr<UISplitViewController> splitViewController() const { return splitViewController_; }
    std::shared_ptr<MasterList> serverViewController() const { return serverViewController_; }
    std::shared_ptr<LoginViewController> loginViewController() const { return loginViewController_; }
    // The iPad's viewer pane (none on the iPhone, or while no viewer is
    // installed).
    ViewerPanePtr detailViewController() const { return detailViewController_; }
    // The main child: the split view on the iPad, the navigation controller
    // on the iPhone.
    UIViewControllerPtr mainViewController() const;

    // A passcode is set and needLogin is true.
    static bool shouldLockDownApp();
    // Covers the interface with the lock screen at once (no animation); on
    // the iPad the master list's popover closes first. Adds nothing else:
    // the main interface stays as it is under the lock.
    void lockDownApp();
    // Whether the lock screen's view covers the interface now.
    bool isLocked();

    void didPassVerification() override;
    void didFailVerification() override;

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o) override;
    bool prefersStatusBarHidden() const override;
    // Empties the FTP session log.
    void didReceiveMemoryWarning() override;

    RootViewController() = default; // for make_shared; use create()

private:
    void build();
    // The master list, the root of the master navigation stack.
    static std::shared_ptr<MasterList> makeMasterList();
    // The viewer pane pops the iPad's master list up over itself in
    // portrait after launch, and closes it before locking.
    void autoPopupMasterView();
    void autoDismissMasterView();

    std::shared_ptr<UINavigationController> navigationController_;
    std::shared_ptr<UISplitViewController> splitViewController_;
    std::shared_ptr<MasterList> serverViewController_;
    std::shared_ptr<LoginViewController> loginViewController_;
    ViewerPanePtr detailViewController_;
    UIViewControllerPtr detailHolder_; // the viewer pane's controller, or a blank one
};

using RootViewControllerPtr = std::shared_ptr<RootViewController>;
