/*
 * Builds alerts and action sheets whose button presses and lifecycle events land in std::function
 * callbacks instead of a separate delegate object. The free functions pass a handlers struct to
 * create, which constructs the dialog and then installs it as its own delegate; from then on each
 * delegate method calls its matching callback if one was given. The alert half and the sheet half
 * follow the same pattern and share no state. Building a dialog does not show it: apart from the
 * two test functions, that is left to the caller.
 */
#include "util/ui/DialogBlocks.h"

// --- Alerts

std::shared_ptr<UIAlertViewBlockInternal> UIAlertViewBlockInternal::create(std::string title, std::string message,
                                                                           UIAlertViewBlockHandlers handlers,
                                                                           std::string cancelButtonTitle,
                                                                           std::vector<std::string> otherButtonTitles)
{
    auto alert = std::make_shared<UIAlertViewBlockInternal>(std::move(title), std::move(message), std::move(handlers),
                                                            std::move(cancelButtonTitle), std::move(otherButtonTitles));
    // This has to wait until a shared_ptr owns the object: the cast yields a delegate pointer that
    // shares ownership with alert, and no such pointer can be had inside the constructor. Without
    // this line the delegate calls would not reach the handlers.
    alert->setDelegate(std::static_pointer_cast<UIAlertViewDelegate>(alert));
    return alert;
}

// The empty third argument leaves the base class without a delegate until create sets one. The
// texts are moved on to the base, and only the handlers are kept in this class.
UIAlertViewBlockInternal::UIAlertViewBlockInternal(std::string title, std::string message, UIAlertViewBlockHandlers handlers,
                                                   std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : UIAlertView(std::move(title), std::move(message), {}, std::move(cancelButtonTitle), std::move(otherButtonTitles)),
      handlers_(std::move(handlers))
{
}

void UIAlertViewBlockInternal::alertViewClickedButtonAtIndex(UIAlertView &a, int i)
{
    // Calling an empty std::function throws std::bad_function_call, so each forwarder tests its
    // callback first; an unset one turns the event into a no-op.
    if (handlers_.click) handlers_.click(a, i);
}
void UIAlertViewBlockInternal::alertViewCancel(UIAlertView &a)
{
    if (handlers_.cancel) handlers_.cancel(a);
}
void UIAlertViewBlockInternal::willPresentAlertView(UIAlertView &a)
{
    if (handlers_.willPresent) handlers_.willPresent(a);
}
void UIAlertViewBlockInternal::didPresentAlertView(UIAlertView &a)
{
    if (handlers_.didPresent) handlers_.didPresent(a);
}
// The index reaches the callback unchanged, as it does for the click and did-dismiss events, so
// all three can be compared with each other.
void UIAlertViewBlockInternal::alertViewWillDismissWithButtonIndex(UIAlertView &a, int i)
{
    if (handlers_.willDismiss) handlers_.willDismiss(a, i);
}
void UIAlertViewBlockInternal::alertViewDidDismissWithButtonIndex(UIAlertView &a, int i)
{
    if (handlers_.didDismiss) handlers_.didDismiss(a, i);
}
// The one forwarder with a result. Without a callback the answer is true, so an alert built with
// no handlers does not disable its first other button; a callback's own answer is returned as it
// is.
bool UIAlertViewBlockInternal::alertViewShouldEnableFirstOtherButton(UIAlertView &a)
{
    return handlers_.shouldEnableFirstOtherButton ? handlers_.shouldEnableFirstOtherButton(a) : true;
}

namespace UIAlertViewBlockExtension {

std::shared_ptr<UIAlertViewBlockInternal> alertViewWithTitleMessage(std::string title, std::string message)
{
    // The empty handlers mean that events are ignored and the should-enable question is answered
    // with true; the empty list leaves "OK" as the sole button.
    return UIAlertViewBlockInternal::create(std::move(title), std::move(message), {}, "OK", {});
}

std::shared_ptr<UIAlertViewBlockInternal> alertViewWithTitleMessageHandlers(std::string title, std::string message,
                                                                            UIAlertViewBlockHandlers handlers,
                                                                            std::string cancelButtonTitle,
                                                                            std::vector<std::string> otherButtonTitles)
{
    return UIAlertViewBlockInternal::create(std::move(title), std::move(message), std::move(handlers),
                                            std::move(cancelButtonTitle), std::move(otherButtonTitles));
}

std::shared_ptr<UIAlertViewBlockInternal> alertViewWithTitleMessageClickButtonHandler(
    std::string title, std::string message, std::function<void(UIAlertView &, int)> click, std::string cancelButtonTitle,
    std::vector<std::string> otherButtonTitles)
{
    // Only click is filled in. The other six callbacks stay empty, so cancel, present and dismiss
    // events pass silently.
    UIAlertViewBlockHandlers handlers;
    handlers.click = std::move(click);
    return alertViewWithTitleMessageHandlers(std::move(title), std::move(message), std::move(handlers),
                                             std::move(cancelButtonTitle), std::move(otherButtonTitles));
}

std::shared_ptr<UIAlertViewBlockInternal> test()
{
    // The empty braces become an unset click callback, so pressing either button runs nothing
    // here.
    auto alert = alertViewWithTitleMessageClickButtonHandler("Test", "A sample alert", {}, "Cancel", {"OK"});
    alert->show();
    return alert;
}

} // namespace UIAlertViewBlockExtension

// --- Action sheets

std::shared_ptr<UIActionSheetBlockInternal> UIActionSheetBlockInternal::create(std::string title,
                                                                               UIActionSheetBlockHandlers handlers,
                                                                               std::string cancelButtonTitle,
                                                                               std::string destructiveButtonTitle,
                                                                               std::vector<std::string> otherButtonTitles)
{
    auto sheet = std::make_shared<UIActionSheetBlockInternal>(std::move(title), std::move(handlers),
                                                              std::move(cancelButtonTitle),
                                                              std::move(destructiveButtonTitle), std::move(otherButtonTitles));
    // As with the alert, the sheet can become its own delegate only once the shared_ptr exists, so
    // this comes after construction and before the sheet is handed out.
    sheet->setDelegate(std::static_pointer_cast<UIActionSheetDelegate>(sheet));
    return sheet;
}

// Takes no message, unlike the alert, but a destructive title right after the cancel title. Both
// are plain strings, so swapping them would compile unnoticed.
UIActionSheetBlockInternal::UIActionSheetBlockInternal(std::string title, UIActionSheetBlockHandlers handlers,
                                                       std::string cancelButtonTitle, std::string destructiveButtonTitle,
                                                       std::vector<std::string> otherButtonTitles)
    : UIActionSheet(std::move(title), {}, std::move(cancelButtonTitle), std::move(destructiveButtonTitle),
                    std::move(otherButtonTitles)),
      handlers_(std::move(handlers))
{
}

// An unset callback is skipped here too. The sheet is passed along with the index, so one callback
// can serve several sheets.
void UIActionSheetBlockInternal::actionSheetClickedButtonAtIndex(UIActionSheet &s, int i)
{
    if (handlers_.click) handlers_.click(s, i);
}
void UIActionSheetBlockInternal::actionSheetCancel(UIActionSheet &s)
{
    if (handlers_.cancel) handlers_.cancel(s);
}
void UIActionSheetBlockInternal::willPresentActionSheet(UIActionSheet &s)
{
    if (handlers_.willPresent) handlers_.willPresent(s);
}
void UIActionSheetBlockInternal::didPresentActionSheet(UIActionSheet &s)
{
    if (handlers_.didPresent) handlers_.didPresent(s);
}
void UIActionSheetBlockInternal::actionSheetWillDismissWithButtonIndex(UIActionSheet &s, int i)
{
    if (handlers_.willDismiss) handlers_.willDismiss(s, i);
}
void UIActionSheetBlockInternal::actionSheetDidDismissWithButtonIndex(UIActionSheet &s, int i)
{
    if (handlers_.didDismiss) handlers_.didDismiss(s, i);
}

namespace UIActionSheetBlock {

std::shared_ptr<UIActionSheetBlockInternal> actionSheetWithTitleHandlers(std::string title, UIActionSheetBlockHandlers handlers,
                                                                         std::string cancelButtonTitle,
                                                                         std::string destructiveButtonTitle,
                                                                         std::vector<std::string> otherButtonTitles)
{
    return UIActionSheetBlockInternal::create(std::move(title), std::move(handlers), std::move(cancelButtonTitle),
                                              std::move(destructiveButtonTitle), std::move(otherButtonTitles));
}

std::shared_ptr<UIActionSheetBlockInternal> actionSheetWithTitleClickedButtonHandler(
    std::string title, std::function<void(UIActionSheet &, int)> click, std::string cancelButtonTitle,
    std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
{
    // Just the click callback is set; the other five stay empty and their forwarders do nothing.
    UIActionSheetBlockHandlers handlers;
    handlers.click = std::move(click);
    return actionSheetWithTitleHandlers(std::move(title), std::move(handlers), std::move(cancelButtonTitle),
                                        std::move(destructiveButtonTitle), std::move(otherButtonTitles));
}

std::shared_ptr<UIActionSheetBlockInternal> test(const std::shared_ptr<UIView> &view)
{
    auto sheet = actionSheetWithTitleClickedButtonHandler("Test", {}, "Cancel", "Delete", {"One", "Two"});
    // A sheet is shown in a given view, whereas the alert's test calls show with no argument.
    sheet->showInView(view);
    return sheet;
}

} // namespace UIActionSheetBlock
