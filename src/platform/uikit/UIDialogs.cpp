// Alerts and action sheets, and the registry of shown dialogs.
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

#include <algorithm>

namespace {

// The dialogs on screen in the order they were shown, the last one on top. The references are
// strong, so a shown dialog lives on even when its creator keeps no pointer to it.
std::vector<std::shared_ptr<UIDialogView>> &shownDialogs()
{
    static std::vector<std::shared_ptr<UIDialogView>> dialogs;
    return dialogs;
}

} // namespace

// --- UIDialogView

int UIDialogView::addButtonWithTitle(std::string title)
{
    buttons_.push_back(std::move(title));
    // The index is the button's position, so the first button added gets 0. Delegates are later
    // told these same indices.
    return static_cast<int>(buttons_.size()) - 1;
}

std::string UIDialogView::buttonTitleAtIndex(int index) const
{
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<std::size_t>(index)];
}

int UIDialogView::indexOfButtonWithTitle(const std::string &title) const
{
    auto it = std::find(buttons_.begin(), buttons_.end(), title);
    // With equal titles the first one wins; -1 means that no button has the title.
    return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
}

int UIDialogView::firstOtherButtonIndex() const
{
    // For an action sheet with Delete at 0, Copy at 1 and Cancel at 2, the answer is 1: the
    // destructive and the cancel button are passed over.
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex_ && i != destructiveButtonIndex_) return i;
    return -1;
}

// Returns a copy of the list, so a caller can walk it while dialogs close and leave the registry.
std::vector<std::shared_ptr<UIDialogView>> UIDialogView::visibleDialogs() { return shownDialogs(); }

std::shared_ptr<UIDialogView> UIDialogView::topDialog()
{
    auto &d = shownDialogs();
    return d.empty() ? nullptr : d.back();
}

void UIDialogView::dismissAllWithoutCallbacks()
{
    // The copy keeps the dialogs alive after the registry is cleared, so their flags can still be
    // reset. Delegates hear nothing.
    auto copy = shownDialogs();
    shownDialogs().clear();
    for (auto &d : copy) d->visible_ = false;
}

void UIDialogView::registerShown()
{
    visible_ = true;
    // Records whether the lock screen was up at the moment of showing.
    shownOverLock_ = UIApplication::sharedApplication().isLockScreenShown();
    shownDialogs().push_back(std::static_pointer_cast<UIDialogView>(shared_from_this()));
}

void UIDialogView::unregisterShown()
{
    visible_ = false;
    // Erasing drops the registry's reference, which may be the last one, so a caller that goes on
    // using the dialog must hold its own. The remaining dialogs keep their order, and the one
    // shown before becomes the top.
    auto &d = shownDialogs();
    d.erase(std::remove_if(d.begin(), d.end(), [&](const auto &p) { return p.get() == this; }), d.end());
}

bool UIDialogView::simulateTapButtonWithTitle(const std::string &title)
{
    auto shown = shownButtonTitles();
    // A title that exists but is not shown cannot be tapped. The index passed on counts in
    // buttons_, not in the list of shown titles.
    if (std::find(shown.begin(), shown.end(), title) == shown.end()) return false;
    return simulateTapButtonAtIndex(indexOfButtonWithTitle(title));
}

std::vector<std::string> UIDialogView::shownButtonTitles() const { return buttons_; }

// --- UIAlertView

UIAlertView::UIAlertView(std::string title, std::string message, std::weak_ptr<UIAlertViewDelegate> delegate,
                         std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : message_(std::move(message)), delegate_(std::move(delegate))
{
    title_ = std::move(title);
    // An alert puts its cancel button first: Cancel gets 0 and the other buttons start at 1. An
    // empty cancel title adds no button, and the others then start at 0.
    if (!cancelButtonTitle.empty()) cancelButtonIndex_ = addButtonWithTitle(std::move(cancelButtonTitle));
    for (auto &t : otherButtonTitles) addButtonWithTitle(std::move(t));
}

void UIAlertView::setAlertViewStyle(UIAlertViewStyle style)
{
    style_ = style;
    textFields_.clear();
    auto make = [](bool secure, std::string placeholder) {
        auto f = std::make_shared<UITextField>(CGRectMake(0, 0, 260, 25));
        f->setSecureTextEntry(secure);
        f->setPlaceholder(std::move(placeholder));
        return f;
    };
    switch (style) {
    case UIAlertViewStyle::Default: break;
    case UIAlertViewStyle::SecureTextInput: textFields_.push_back(make(true, "")); break;
    case UIAlertViewStyle::PlainTextInput: textFields_.push_back(make(false, "")); break;
    // The order of the fields fixes their indices for textFieldAtIndex: 0 is the login, 1 the
    // password with secure entry.
    case UIAlertViewStyle::LoginAndPasswordInput:
        textFields_.push_back(make(false, "Login"));
        textFields_.push_back(make(true, "Password"));
        break;
    }
    for (auto &f : textFields_) addSubview(f);
}

std::shared_ptr<UITextField> UIAlertView::textFieldAtIndex(int index) const
{
    if (index < 0 || index >= numberOfTextFields()) return nullptr;
    return textFields_[static_cast<std::size_t>(index)];
}

void UIAlertView::show()
{
    if (visible_) return;
    // Keeps the alert alive through the callbacks, even if the delegate drops its owner's
    // reference before the registry holds one.
    auto self = shared_from_this();
    // The delegate is fetched anew for each callback, since it is held weakly and may be gone
    // after the first. During this call the alert is not yet registered, and visible_ is still
    // false.
    if (auto d = delegate()) d->willPresentAlertView(*this);
    registerShown();
    if (auto d = delegate()) d->didPresentAlertView(*this);
}

void UIAlertView::close(int buttonIndex)
{
    auto self = shared_from_this(); // the registry may hold the last reference
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
    // Leaves the registry between the two callbacks: in the first the alert still counts as
    // visible, in the second it does not, so show() would work again there.
    unregisterShown();
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, buttonIndex);
}

void UIAlertView::dismissWithClickedButtonIndexAnimated(int buttonIndex, bool)
{
    if (!visible_) return;
    close(buttonIndex);
}

void UIAlertView::clickedButtonAtIndex(int index)
{
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
}

void UIAlertView::cancelled()
{
    if (auto d = delegate()) d->alertViewCancel(*this);
}

bool UIAlertView::simulateTapButtonAtIndex(int index)
{
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    auto self = shared_from_this();
    // The delegate can refuse the first other button only. The tap then answers false, with no
    // click reported and the alert left open.
    if (index == firstOtherButtonIndex())
        if (auto d = delegate(); d && !d->alertViewShouldEnableFirstOtherButton(*this)) return false;
    clickedButtonAtIndex(index);
    // The click callback may already have dismissed the alert; closing it again would send the
    // dismissal callbacks twice.
    if (visible_) close(index);
    return true;
}

void UIAlertView::simulateSystemCancel()
{
    if (!visible_) return;
    auto self = shared_from_this();
    // A system cancel reports alertViewCancel instead of a click, then closes with the cancel
    // button's index.
    cancelled();
    if (visible_) close(cancelButtonIndex_);
}

std::string UIAlertView::consoleText() const
{
    std::string out = title_;
    // Title "Error" and message "Disk full" give "Error: Disk full"; without a title the message
    // stands alone, with no colon.
    if (!message_.empty()) out += (out.empty() ? "" : ": ") + message_;
    return out;
}

// --- UIActionSheet

UIActionSheet::UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate,
                             std::string cancelButtonTitle, std::string destructiveButtonTitle,
                             std::vector<std::string> otherButtonTitles)
    : delegate_(std::move(delegate))
{
    title_ = std::move(title);
    // A sheet puts the destructive button first and the cancel button last: Delete, Copy, Move and
    // Cancel get 0, 1, 2 and 3. An empty title adds no button, and those after it move up by one.
    if (!destructiveButtonTitle.empty()) destructiveButtonIndex_ = addButtonWithTitle(std::move(destructiveButtonTitle));
    for (auto &t : otherButtonTitles) addButtonWithTitle(std::move(t));
    if (!cancelButtonTitle.empty()) cancelButtonIndex_ = addButtonWithTitle(std::move(cancelButtonTitle));
}

bool UIActionSheet::isInPopover() const
{
    // Worked out on each call from the current idiom and the way the sheet was presented; on an
    // iPhone it is always false.
    return isPadIdiom() && (presentation_ == UIActionSheetPresentation::FromBarButtonItem ||
                            presentation_ == UIActionSheetPresentation::FromRect);
}

void UIActionSheet::present(UIActionSheetPresentation how, const std::shared_ptr<UIView> &anchor)
{
    if (visible_) return;
    auto self = shared_from_this();
    // Stored before the delegate is called, so that isInPopover() already answers for this
    // presentation in willPresentActionSheet.
    presentation_ = how;
    anchorView_ = anchor;
    if (auto d = delegate()) d->willPresentActionSheet(*this);
    registerShown();
    if (auto d = delegate()) d->didPresentActionSheet(*this);
}

void UIActionSheet::showInView(const std::shared_ptr<UIView> &view) { present(UIActionSheetPresentation::InView, view); }

void UIActionSheet::showFromToolbar(const std::shared_ptr<UIToolbar> &toolbar)
{
    present(UIActionSheetPresentation::FromToolbar, toolbar);
}

void UIActionSheet::showFromTabBar(const std::shared_ptr<UIView> &tabBar)
{
    present(UIActionSheetPresentation::FromTabBar, tabBar);
}

void UIActionSheet::showFromBarButtonItemAnimated(const UIBarButtonItemPtr &item, bool)
{
    anchorItem_ = item;
    // The anchor is the bar button item kept above, so there is no anchor view to pass.
    present(UIActionSheetPresentation::FromBarButtonItem, nullptr);
}

void UIActionSheet::showFromRectInViewAnimated(CGRect rect, const std::shared_ptr<UIView> &view, bool)
{
    anchorRect_ = rect;
    present(UIActionSheetPresentation::FromRect, view);
}

void UIActionSheet::close(int buttonIndex)
{
    // The registry may hold the last reference, and unregisterShown() drops it while the second
    // callback still needs the sheet.
    auto self = shared_from_this();
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
    unregisterShown();
    if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, buttonIndex);
}

void UIActionSheet::dismissWithClickedButtonIndexAnimated(int buttonIndex, bool)
{
    if (!visible_) return;
    close(buttonIndex);
}

void UIActionSheet::clickedButtonAtIndex(int index)
{
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
}

void UIActionSheet::cancelled()
{
    if (auto d = delegate()) d->actionSheetCancel(*this);
}

std::vector<std::string> UIActionSheet::shownButtonTitles() const
{
    std::vector<std::string> out;
    // A popover hides the cancel button from this list only; it stays in buttons_, so the indices
    // of the other buttons do not change.
    for (int i = 0; i < numberOfButtons(); ++i)
        if (!(isInPopover() && i == cancelButtonIndex_)) out.push_back(buttons_[static_cast<std::size_t>(i)]);
    return out;
}

bool UIActionSheet::simulateTapButtonAtIndex(int index)
{
    if (!visible_ || index < 0 || index >= numberOfButtons()) return false;
    if (isInPopover() && index == cancelButtonIndex_) return false; // not shown in a popover
    auto self = shared_from_this();
    clickedButtonAtIndex(index);
    if (visible_) close(index);
    return true;
}

bool UIActionSheet::simulateTapOutside()
{
    if (!visible_ || !isInPopover()) return false;
    auto self = shared_from_this();
    // A tap outside a popover counts as a click on the cancel button, though that button is not
    // shown. Outside a popover such a tap is refused above and the sheet stays open.
    clickedButtonAtIndex(cancelButtonIndex_);
    if (visible_) close(cancelButtonIndex_);
    return true;
}

void UIActionSheet::simulateSystemCancel()
{
    if (!visible_) return;
    auto self = shared_from_this();
    cancelled();
    // Closes only if the delegate has not dismissed the sheet in its cancel callback.
    if (visible_) close(cancelButtonIndex_);
}

std::string UIActionSheet::consoleText() const { return title_; }
