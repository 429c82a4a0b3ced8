/*
 * Runs a controller's life: its view is made on first request, parents and presenters are linked
 * to it, and will/did callbacks follow as views come and go. Containment and presentation are
 * separate links: children hang off `children_`, while a presentation hangs off the `presented_`
 * of a top ancestor, so lookups climb the parents first and then cross to the presenter. Methods
 * that move views change links and view tree first, then call UIWindowsUpdateAppearance and close
 * their UIAppearanceBatch, and run the completion last. The begin/end pair turns this into
 * callbacks through one state field. A locked registry also lists the live controllers.
 */
#include "platform/uikit/UIViewController.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISplitViewController.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>

namespace {

// The controllers alive, by the order they were made in. Their pointers are
// read only while the lock is held and each is taken through its own weak
// reference, so one being destroyed meanwhile is skipped.
struct LiveControllers {
    std::mutex mutex;
    // Numbers are handed out upwards and not reused, so the key order of `byOrder` is creation
    // order, oldest first.
    uint64_t next = 0;
    std::map<uint64_t, UIViewController *> byOrder;
    // The reverse index: a destructor knows only its own address and needs the number to erase its
    // `byOrder` entry.
    std::map<const UIViewController *, uint64_t> order;
};

LiveControllers &liveControllers()
{
    static auto *live = new LiveControllers; // outlives every controller
    return *live;
}

} // namespace

UIViewController::UIViewController()
{
    auto &live = liveControllers();
    std::lock_guard lock(live.mutex);
    live.byOrder[live.next] = this;
    // The increment comes last so that both maps store the same number; the first controller gets
    // 0 in each.
    live.order[this] = live.next++;
}

// Takes the same lock as the listing, so a controller destroyed during a listing waits here, and
// its base part stays valid until the loop has passed it.
UIViewController::~UIViewController()
{
    auto &live = liveControllers();
    std::lock_guard lock(live.mutex);
    if (auto it = live.order.find(this); it != live.order.end()) {
        live.byOrder.erase(it->second);
        live.order.erase(it);
    }
}

// The result holds strong references, so the controllers listed stay alive while the caller walks
// it, after the lock is released. One not held by a shared pointer, or whose last owner is gone,
// fails the weak lock and is left out.
std::vector<std::shared_ptr<UIViewController>> UIViewController::liveViewControllers()
{
    std::vector<std::shared_ptr<UIViewController>> out;
    auto &live = liveControllers();
    std::lock_guard lock(live.mutex);
    for (auto &[order, vc] : live.byOrder)
        if (auto held = std::static_pointer_cast<UIViewController>(vc->weak_from_this().lock())) out.push_back(std::move(held));
    return out;
}

std::shared_ptr<UIView> UIViewController::view()
{
    ensureViewLoaded();
    return view_;
}

// Does nothing once a view is set, so a view given through setView beforehand means that neither
// loadView nor viewDidLoad runs. Clearing the view with setView(nullptr) makes the next request
// load again, with another viewDidLoad.
void UIViewController::ensureViewLoaded()
{
    // The flag stops recursion when loadView itself asks for view(); until setView has run, that
    // inner call gets null.
    if (view_ || loadingView_) return;
    loadingView_ = true;
    loadView();
    // Covers an override of loadView that sets no view, so viewDidLoad can count on one.
    if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame()));
    loadingView_ = false;
    viewDidLoad();
}

void UIViewController::setView(std::shared_ptr<UIView> view)
{
    // The old view's back link is cleared only while it still names this controller; another
    // controller may have taken that view since.
    if (view_ && view_->viewController_.lock().get() == this) view_->viewController_.reset();
    view_ = std::move(view);
    if (view_) view_->viewController_ = sharedAs<UIViewController>();
}

void UIViewController::loadView()
{
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
}

void UIViewController::setTitle(std::string title)
{
    // Copies first because the next line moves the argument away.
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

UIBarButtonItemPtr UIViewController::editButtonItem()
{
    if (!editButtonItem_) {
        // The controller owns the item, and the item's action would own the controller if the
        // capture were strong, so neither would be freed.
        std::weak_ptr<UIViewController> weak = sharedAs<UIViewController>();
        editButtonItem_ = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Edit, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock()) self->setEditingAnimated(!self->isEditing(), true);
        });
        // The item is made on first use, possibly after editing began, so it starts from the
        // present state.
        editButtonItem_->setTitle(editing_ ? "Done" : "Edit");
        editButtonItem_->setStyle(editing_ ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered);
    }
    return editButtonItem_;
}

// The action of the Edit item comes through here too. An override that skips the base leaves
// `editing_` unchanged, so the next tap would ask for the same value again.
void UIViewController::setEditingAnimated(bool editing, bool)
{
    editing_ = editing;
    if (editButtonItem_) {
        editButtonItem_->setTitle(editing ? "Done" : "Edit");
        editButtonItem_->setStyle(editing ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered);
    }
}

// --- Containment

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController> &child)
{
    // Null, the controller itself and a child already held here are ignored without callbacks. A
    // child of another parent leaves that one first, so it is not listed under two parents.
    if (!child || child.get() == this) return;
    if (child->parent_.lock().get() == this) return;
    if (child->parent_.lock()) child->removeFromParentViewController();
    auto self = sharedAs<UIViewController>();
    // Called before the link is made: inside this callback the child's parentViewController() is
    // still null.
    child->willMoveToParentViewController(self);
    children_.push_back(child);
    child->parent_ = self;
}

void UIViewController::removeFromParentViewController()
{
    auto parent = parent_.lock();
    if (!parent) return;
    // Erasing the entry below may drop the last other reference to this controller.
    auto self = sharedAs<UIViewController>(); // alive through the callbacks
    auto &c = parent->children_;
    c.erase(std::remove(c.begin(), c.end(), self), c.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
    UIWindowsUpdateAppearance(false);
}

void UIViewController::transitionFromViewControllerToViewControllerDurationOptionsAnimationsCompletion(
    const std::shared_ptr<UIViewController> &from, const std::shared_ptr<UIViewController> &to, double duration,
    unsigned options, const std::function<void()> &animations, const std::function<void(bool)> &completion)
{
    if (!from || !to || from->parent_.lock().get() != this || to->parent_.lock().get() != this) {
        std::cerr << "uikit: transition between controllers that are not children of the same parent refused\n";
        return;
    }
    auto fromView = from->view();
    auto toView = to->view();
    // An optional, so that the batch can be ended by hand before the completion runs instead of at
    // the end of the scope. A duration above 0 counts as animated.
    std::optional<UIAppearanceBatch> batch(std::in_place, duration > 0);
    // When from's view is in no superview the views are not swapped, yet the animations and the
    // completion still run. The new view goes in before the old one leaves because the old one
    // marks its place among the siblings.
    if (auto container = fromView->superview()) {
        toView->setFrame(fromView->frame());
        container->insertSubviewAboveSubview(toView, fromView);
        fromView->removeFromSuperview();
    }
    if (animations) animations();
    UIWindowsUpdateAppearance(duration > 0);
    batch.reset();
    if (completion) completion(true);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const
{
    // The search starts at the parent, so a navigation controller does not find itself.
    for (auto vc = parent_.lock(); vc; vc = vc->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(vc)) return nav;
    return nullptr;
}

std::shared_ptr<UISplitViewController> UIViewController::splitViewController() const
{
    for (auto vc = parent_.lock(); vc; vc = vc->parent_.lock())
        if (auto split = std::dynamic_pointer_cast<UISplitViewController>(vc)) return split;
    return nullptr;
}

// --- Modal presentation

namespace {

// Gives back the controller itself when it has no parent; it must not be null.
std::shared_ptr<UIViewController> topAncestor(std::shared_ptr<UIViewController> vc)
{
    while (auto p = vc->parentViewController()) vc = p;
    return vc;
}

} // namespace

// On the phone each style covers the presenter. On the pad FullScreen and CurrentContext do, while
// PageSheet and FormSheet answer false.
bool UIViewController::presentationCoversPresenter(const UIViewController &vc)
{
    if (!isPadIdiom()) return true;
    return vc.modalPresentationStyle_ == UIModalPresentationStyle::FullScreen ||
           vc.modalPresentationStyle_ == UIModalPresentationStyle::CurrentContext;
}

void UIViewController::presentViewControllerAnimatedCompletion(const std::shared_ptr<UIViewController> &vc,
                                                               bool animated, Completion completion)
{
    presentFromHolder(topAncestor(sharedAs<UIViewController>()), vc, animated, std::move(completion));
}

void UIViewController::presentViewControllerOverTopAnimatedCompletion(const std::shared_ptr<UIViewController> &vc,
                                                                      bool animated, Completion completion)
{
    auto holder = topAncestor(sharedAs<UIViewController>());
    while (holder->presented_ && holder->presented_ != vc) holder = topAncestor(holder->presented_);
    presentFromHolder(holder, vc, animated, std::move(completion));
}

void UIViewController::presentFromHolder(const std::shared_ptr<UIViewController> &holder,
                                         const std::shared_ptr<UIViewController> &vc, bool animated,
                                         Completion completion)
{
    // Both refusals come before any link is changed, so a refused call leaves the state as it was
    // and does not run the completion.
    if (!vc || holder->presented_) {
        std::cerr << "uikit: attempt to present a controller on one that is already presenting; refused\n";
        return;
    }
    if (vc->parent_.lock() || vc->presenter_.lock() || vc.get() == holder.get()) {
        std::cerr << "uikit: attempt to present a controller that is already shown; refused\n";
        return;
    }
    std::optional<UIAppearanceBatch> batch(std::in_place, animated);
    // The links are set before the view is loaded, so viewDidLoad can already ask for its
    // presenter and source.
    holder->presented_ = vc;
    vc->presenter_ = holder;
    vc->presentationSource_ = weakAs<UIViewController>();
    auto v = vc->view();
    // Reads `view_` only when loaded, so presenting does not load the holder's view. With no key
    // window either, the presentation is recorded without its view being added.
    auto window = holder->isViewLoaded() ? holder->view_->window() : nullptr;
    if (!window) window = UIApplication::sharedApplication().keyWindow();
    if (window) {
        CGRect b = window->bounds();
        // Centres a 540 by 620 sheet: in a 1024 by 768 window the origin is (242, 74).
        if (isPadIdiom() && vc->modalPresentationStyle_ == UIModalPresentationStyle::FormSheet)
            b = CGRectMake((b.size.width - 540) / 2, (b.size.height - 620) / 2, 540, 620);
        v->setFrame(b);
        window->addSubview(v);
    }
    UIWindowsUpdateAppearance(animated);
    batch.reset();
    if (completion) completion();
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const
{
    for (auto vc = std::static_pointer_cast<const UIViewController>(shared_from_this()); vc; vc = vc->parent_.lock())
        if (vc->presented_) return vc->presented_;
    return nullptr;
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const
{
    // Only the top ancestor's presenter is read, because a controller with a parent is refused as
    // the one presented. The answer is the holder, which can differ from the controller whose
    // present call was made.
    std::shared_ptr<const UIViewController> top = std::static_pointer_cast<const UIViewController>(shared_from_this());
    while (auto p = top->parent_.lock()) top = p;
    return top->presenter_.lock();
}

bool UIViewController::isBeingPresentedModally() const { return presentingViewController() != nullptr; }

namespace {
std::optional<bool> gLastDismissalAnimated;
}

std::optional<bool> UIViewController::lastDismissalAnimated()
{
    return gLastDismissalAnimated;
}

void UIViewController::resetLastDismissalAnimated()
{
    gLastDismissalAnimated.reset();
}

void UIViewController::dismissViewControllerAnimatedCompletion(bool animated, Completion completion)
{
    // Recorded before the search, so a call that finds nothing to dismiss counts too.
    gLastDismissalAnimated = animated;
    std::shared_ptr<UIViewController> holder;
    // If root presents A and A presents B, then root dismisses both, while A dismisses only B. B
    // presents nothing, so it falls through to its presenter A, and B goes.
    for (auto vc = sharedAs<UIViewController>(); vc; vc = vc->parent_.lock())
        if (vc->presented_) {
            holder = vc;
            break;
        }
    if (!holder) {
        auto top = topAncestor(sharedAs<UIViewController>());
        holder = top->presenter_.lock();
    }
    if (!holder || !holder->presented_) {
        if (completion) completion();
        return;
    }
    // Unlink the whole chain above the holder first, then take the views
    // away, then send the appearance callbacks once.
    std::optional<UIAppearanceBatch> batch(std::in_place, animated);
    // Owns the dismissed controllers until the function returns; without it, resetting the
    // holder's link could destroy them before their views are removed and their callbacks sent.
    std::vector<std::shared_ptr<UIViewController>> chain;
    for (auto vc = holder->presented_; vc; vc = vc->presented_) chain.push_back(vc);
    holder->presented_.reset();
    for (auto &vc : chain) {
        vc->presenter_.reset();
        vc->presented_.reset();
    }
    // The views go from the top-most down; a view that was not loaded is not loaded just to be
    // removed.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->isViewLoaded()) (*it)->view_->removeFromSuperview();
    UIWindowsUpdateAppearance(animated);
    batch.reset();
    if (completion) completion();
}

// --- Appearance

std::vector<std::shared_ptr<UIViewController>> UIViewController::visibleChildViewControllers()
{
    std::vector<std::shared_ptr<UIViewController>> out;
    if (!view_) return out;
    // Reads `view_` directly, so a child whose view is not loaded is skipped and stays unloaded.
    for (auto &child : children_)
        if (child->view_ && child->view_->isDescendantOfView(view_.get())) out.push_back(child);
    return out;
}

// Repeating the present direction is ignored, which gives one callback per change. A reversal
// midway is accepted: Appearing turns to Disappearing, and the end call then sends
// viewDidDisappear with no viewDidAppear between.
void UIViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        if (appearance_ == UIAppearanceState::Appearing || appearance_ == UIAppearanceState::Appeared) return;
        // Loading comes before the state change and the callbacks, so viewDidLoad runs ahead of
        // viewWillAppear.
        ensureViewLoaded();
        appearance_ = UIAppearanceState::Appearing;
        appearanceAnimated_ = animated;
        platformWillAppear(animated);
        viewWillAppear(animated);
    } else {
        if (appearance_ == UIAppearanceState::Disappearing || appearance_ == UIAppearanceState::Disappeared) return;
        appearance_ = UIAppearanceState::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
}

void UIViewController::endAppearanceTransition()
{
    // Acts only on a transition under way; a call in a settled state does nothing. The did
    // callback gets the animated flag stored by the matching begin. The state is settled before
    // the callback, which can therefore start a new transition.
    if (appearance_ == UIAppearanceState::Appearing) {
        appearance_ = UIAppearanceState::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == UIAppearanceState::Disappearing) {
        appearance_ = UIAppearanceState::Disappeared;
        viewDidDisappear(appearanceAnimated_);
        auto &app = UIApplication::sharedApplication();
        // The application hears of it only after the lock screen's own viewDidDisappear has run.
        if (app.lockScreen().get() == this) app.lockScreenDidDisappear();
    }
}

// --- Rotation

bool UIViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o)
{
    if (isPadIdiom()) return true;
    return o != UIInterfaceOrientation::PortraitUpsideDown;
}

UIInterfaceOrientation interfaceOrientationForDevice()
{
    // The device turned left shows the interface turned right, as on the platform.
    switch (UIDevice::currentDevice().orientation()) {
    case UIDeviceOrientation::LandscapeLeft: return UIInterfaceOrientation::LandscapeRight;
    case UIDeviceOrientation::LandscapeRight: return UIInterfaceOrientation::LandscapeLeft;
    case UIDeviceOrientation::PortraitUpsideDown: return UIInterfaceOrientation::PortraitUpsideDown;
    default: return UIInterfaceOrientation::Portrait;
    }
}

UIInterfaceOrientation UIViewController::interfaceOrientation() const
{
    // Asks the controller's own window, then the key window, then the device, and does not load
    // the view for it.
    if (view_)
        if (auto w = view_->window()) return w->interfaceOrientation();
    if (auto w = UIApplication::sharedApplication().keyWindow()) return w->interfaceOrientation();
    return interfaceOrientationForDevice();
}

void UIViewController::rotateToInterfaceOrientation(UIInterfaceOrientation to, UIInterfaceOrientation from)
{
    // Keeps this controller alive if a callback drops its last other reference.
    auto self = sharedAs<UIViewController>();
    willRotateToInterfaceOrientationDuration(to, 0.3);
    willAnimateRotationToInterfaceOrientationDuration(to, 0.3);
    // Children, then the presented controller, finish their whole turn, did callback included,
    // before this one's didRotate. The loop runs over a returned copy, so callbacks may change
    // `children_`.
    for (auto &child : visibleChildViewControllers()) child->rotateToInterfaceOrientation(to, from);
    if (presented_) presented_->rotateToInterfaceOrientation(to, from);
    didRotateFromInterfaceOrientation(from);
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const
{
    // A child passes events to its parent controller; one without a parent passes them to its
    // view's superview, or to nothing when the view is not loaded or not in a tree.
    if (auto p = parent_.lock()) return p;
    if (view_) return view_->superview();
    return nullptr;
}
