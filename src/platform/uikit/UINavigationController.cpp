/*
 * Keeps a stack of child controllers and puts the top one's view into the container's view. Push,
 * pop and replace change the child list first, then call showTop with the old top, which swaps the
 * views, updates appearance and tells the delegate before and after. Parent links are changed by
 * hand beside the list, so the two must stay in step, and will-move and did-move notices go out
 * around the change. The operations need a controller owned by a shared_ptr, since children get a
 * link back to it.
 */
#include "platform/uikit/UINavigationController.h"

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <iostream>

UINavigationController::UINavigationController()
    : navigationBar_(std::make_shared<UINavigationBar>()), toolbar_(std::make_shared<UIToolbar>())
{
}

std::shared_ptr<UINavigationController> UINavigationController::create(const UIViewControllerPtr &root)
{
    auto nav = std::make_shared<UINavigationController>();
    // Has to follow make_shared: setting the stack calls sharedAs, which cannot work inside the
    // constructor, before a shared_ptr owns the object.
    nav->initWithRootViewController(root);
    return nav;
}

void UINavigationController::initWithRootViewController(const UIViewControllerPtr &root)
{
    if (!root) return;
    setViewControllersAnimated({root}, false);
}

UIViewControllerPtr UINavigationController::visibleViewController() const
{
    auto top = topViewController();
    if (auto presented = presentedViewController()) return presented;
    return top;
}

void UINavigationController::loadView()
{
    auto v = std::make_shared<UIView>(UIScreen::mainScreen().applicationFrame());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(v);
    // Controllers stacked before the view was loaded are attached here, because showTop leaves
    // views alone while view_ is null.
    if (auto top = topViewController()) {
        auto tv = top->view();
        tv->setFrame(v->bounds());
        tv->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        v->addSubview(tv);
    }
}

// Expects children_ to hold the new stack already; previous is the top from before the change and
// may be null or equal to the new top.
void UINavigationController::showTop(const UIViewControllerPtr &previous, bool animated)
{
    auto top = topViewController();
    if (auto d = delegate(); d && top) d->navigationControllerWillShowViewControllerAnimated(*this, top, animated);
    {
    // The enclosing block destroys this batch before the delegate's did-show call below. The batch
    // opened by the calling operation is still alive at that point.
    UIAppearanceBatch batch(animated);
    if (view_) {
        // The old view is taken out only if it still sits directly in the container; a view that
        // was moved elsewhere is left there. The isViewLoaded test comes first, as view_ is null
        // before loading.
        if (previous && previous != top && previous->isViewLoaded() &&
            previous->view_->superview().get() == view_.get())
            previous->view_->removeFromSuperview();
        if (top) {
            auto tv = top->view();
            tv->setFrame(view_->bounds());
            tv->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
            view_->addSubview(tv);
        }
    }
    UIWindowsUpdateAppearance(animated);
    }
    if (auto d = delegate(); d && top) d->navigationControllerDidShowViewControllerAnimated(*this, top, animated);
}

void UINavigationController::pushViewControllerAnimated(const UIViewControllerPtr &vc, bool animated)
{
    UIAppearanceBatch batch(animated);
    // A controller can be in one place at a time: one already in this stack, with another parent,
    // or being presented is refused, and so is null. The stack stays unchanged.
    if (!vc || std::find(children_.begin(), children_.end(), vc) != children_.end() || vc->parentViewController() ||
        vc->presentingViewController()) {
        std::cerr << "uikit: pushing a controller that is already shown; refused\n";
        return;
    }
    // Read before the child is added, since topViewController() answers the new one afterwards.
    auto previous = topViewController();
    addChildViewController(vc);
    showTop(previous, animated);
    vc->didMoveToParentViewController(sharedAs<UIViewController>());
}

UIViewControllerPtr UINavigationController::popViewControllerAnimated(bool animated)
{
    UIAppearanceBatch batch(animated);
    // The root is never popped, and an empty stack ends here too.
    if (children_.size() <= 1) return nullptr;
    auto popped = children_.back();
    popped->willMoveToParentViewController(nullptr);
    children_.pop_back();
    // Done by hand because pop_back only changes the list. The local pointer keeps the controller
    // alive for showTop and the did-move notice.
    popped->parent_.reset();
    showTop(popped, animated);
    popped->didMoveToParentViewController(nullptr);
    return popped;
}

std::vector<UIViewControllerPtr> UINavigationController::popToViewControllerAnimated(const UIViewControllerPtr &vc,
                                                                                     bool animated)
{
    UIAppearanceBatch batch(animated);
    auto it = std::find(children_.begin(), children_.end(), vc);
    if (it == children_.end()) return {};
    // Copied before the erase, in stack order: with A, B, C, D and target B this is {C, D}, and D,
    // the old top, goes to showTop. An unknown target, or the current top, pops nothing and gives
    // an empty list.
    std::vector<UIViewControllerPtr> popped(it + 1, children_.end());
    if (popped.empty()) return popped;
    for (auto &p : popped) p->willMoveToParentViewController(nullptr);
    children_.erase(it + 1, children_.end());
    for (auto &p : popped) p->parent_.reset();
    showTop(popped.back(), animated);
    // Views of the controllers between the old top and the new one were
    // never in the container; nothing else to take away.
    for (auto &p : popped) p->didMoveToParentViewController(nullptr);
    return popped;
}

std::vector<UIViewControllerPtr> UINavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (children_.empty()) return {};
    return popToViewControllerAnimated(children_.front(), animated);
}

void UINavigationController::setViewControllersAnimated(std::vector<UIViewControllerPtr> controllers, bool animated)
{
    UIAppearanceBatch batch(animated);
    auto previous = topViewController();
    auto self = sharedAs<UIViewController>();
    // Walks a copy because the loop erases from children_. Controllers that are also in the new
    // list are skipped, so they get no move notices.
    for (auto &old : std::vector<UIViewControllerPtr>(children_)) {
        if (std::find(controllers.begin(), controllers.end(), old) != controllers.end()) continue;
        old->willMoveToParentViewController(nullptr);
        children_.erase(std::remove(children_.begin(), children_.end(), old), children_.end());
        old->parent_.reset();
        if (old->isViewLoaded() && view_ && old->view_->superview().get() == view_.get()) old->view_->removeFromSuperview();
        old->didMoveToParentViewController(nullptr);
    }
    std::vector<UIViewControllerPtr> added;
    for (auto &vc : controllers)
        if (std::find(children_.begin(), children_.end(), vc) == children_.end()) {
            // A newcomer that belongs to another parent is detached there first, so that it never
            // has two.
            if (vc->parentViewController()) vc->removeFromParentViewController();
            vc->willMoveToParentViewController(self);
            vc->parent_ = self;
            added.push_back(vc);
        }
    // The new list is taken whole, so its order counts for kept controllers too: from A, B, C to
    // A, D, both B and C leave and D becomes the top.
    children_ = std::move(controllers);
    showTop(previous, animated);
    for (auto &vc : added) vc->didMoveToParentViewController(self);
}

bool UINavigationController::isToolbarShown() const
{
    if (toolbarHidden_) return false;
    auto top = topViewController();
    // The root's wish to hide the bottom bar is ignored, since it was not pushed; the size test
    // sees to that.
    return !(top && children_.size() > 1 && top->hidesBottomBarWhenPushed());
}

std::string UINavigationController::backButtonTitle() const
{
    if (children_.size() < 2) return {};
    auto top = children_.back();
    if (top->navigationItem().hidesBackButton()) return {};
    auto &prev = children_[children_.size() - 2];
    // A back item without a title does not end the search; the previous controller's own titles
    // are tried next.
    if (auto back = prev->navigationItem().backBarButtonItem(); back && !back->title().empty()) return back->title();
    if (!prev->navigationItem().title().empty()) return prev->navigationItem().title();
    if (!prev->title().empty()) return prev->title();
    return "Back";
}

bool UINavigationController::simulateBack()
{
    // An empty title stands for "no back button". That works because backButtonTitle otherwise
    // ends in "Back" and skips empty titles.
    if (backButtonTitle().empty()) return false;
    return popViewControllerAnimated(true) != nullptr;
}

std::vector<UIViewControllerPtr> UINavigationController::visibleChildViewControllers()
{
    auto top = topViewController();
    // Reads view_ directly after isViewLoaded, so that asking what is visible does not load a
    // view.
    if (top && view_ && top->isViewLoaded() && top->view_->isDescendantOfView(view_.get())) return {top};
    return {};
}

bool UINavigationController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation o)
{
    auto top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(o) : UIViewController::shouldAutorotateToInterfaceOrientation(o);
}
