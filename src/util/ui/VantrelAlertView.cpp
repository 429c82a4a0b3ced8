/*
 * Gives every button of an alert or action sheet its own callback, stored in an array under the
 * button's index. A tap arrives in clickedButtonAtIndex, which looks up the slot and hands a copy
 * of the callback to runLater. A cancel without a tap arrives in cancelled and uses the separately
 * stored cancel callback. Both classes work the same way; the sheet adds a destructive button.
 */
#include "util/ui/VantrelAlertView.h"

#include "platform/dispatch/Dispatch.h"
#include "util/LocalizedUtils.h"

namespace {

// Runs a button's callback on the main queue after the tap's delay, keeping
// the dialog alive until the callback has run.
void runLater(std::shared_ptr<UIView> dialog, VantrelBlock block)
{
    // The block must not be empty, because calling an empty std::function throws; both callers
    // test it first.
    platform::dispatch::after(platform::dispatch::main(), kVantrelCallbackDelay,
                              [dialog = std::move(dialog), block = std::move(block)] { block(); });
}

std::string cancelTitle(const std::optional<std::string> &title)
{
    // Only a missing title gets the localized default; an empty text is kept as given.
    return title ? *title : LocalizedUtils::localizedStringForKeyComment("cancel", "Cancel");
}

} // namespace

// --- VantrelAlertView

std::shared_ptr<VantrelAlertView> VantrelAlertView::alertViewWithTitleMessage(std::string title, std::string message)
{
    return std::make_shared<VantrelAlertView>(std::move(title), std::move(message));
}

VantrelAlertView::VantrelAlertView(std::string title, std::string message)
    : UIAlertView(std::move(title), std::move(message), {}, "", {})
{
}

int VantrelAlertView::addButtonWithTitleHandler(std::string title, VantrelBlock handler)
{
    int index = addButtonWithTitle(std::move(title));
    // From index 20 on, the button is still added but its handler is dropped, so a tap on it runs
    // nothing.
    if (index < kVantrelMaxButtonBlocks) buttonBlocks_[static_cast<std::size_t>(index)] = std::move(handler);
    return index;
}

int VantrelAlertView::setCancelButtonWithTitleHandler(std::optional<std::string> title, VantrelBlock handler)
{
    // Copied here because the next call moves the handler away. The two copies serve different
    // events: the slot answers a tap, cancelBlock_ a cancel by the system.
    cancelBlock_ = handler;
    int index = addButtonWithTitleHandler(cancelTitle(title), std::move(handler));
    setCancelButtonIndex(index);
    return index;
}

void VantrelAlertView::show()
{
    auto self = std::static_pointer_cast<VantrelAlertView>(shared_from_this());
    // The captured pointer keeps the alert alive until it is shown, even if the caller drops its
    // own. The qualified call reaches the base class; a plain show() would come back here and
    // schedule itself again.
    platform::dispatch::after(platform::dispatch::main(), kVantrelCallbackDelay, [self] { self->UIAlertView::show(); });
}

void VantrelAlertView::clickedButtonAtIndex(int index)
{
    if (index < 0 || index >= kVantrelMaxButtonBlocks) return;
    auto &block = buttonBlocks_[static_cast<std::size_t>(index)];
    // The callback is passed by value, so changing the slot during the delay does not affect the
    // pending call.
    if (block) runLater(std::static_pointer_cast<UIView>(shared_from_this()), block);
}

void VantrelAlertView::cancelled()
{
    if (cancelBlock_) cancelBlock_();
}

// --- VantrelActionSheet

std::shared_ptr<VantrelActionSheet> VantrelActionSheet::actionSheetWithTitle(std::string title)
{
    return std::make_shared<VantrelActionSheet>(std::move(title));
}

VantrelActionSheet::VantrelActionSheet(std::string title) : UIActionSheet(std::move(title), {}, "", "", {}) {}

int VantrelActionSheet::addButtonWithTitleHandler(std::string title, VantrelBlock handler)
{
    int index = addButtonWithTitle(std::move(title));
    if (index < kVantrelMaxButtonBlocks) buttonBlocks_[static_cast<std::size_t>(index)] = std::move(handler);
    return index;
}

int VantrelActionSheet::setCancelButtonWithTitleHandler(std::optional<std::string> title, VantrelBlock handler)
{
    cancelBlock_ = handler;
    int index = addButtonWithTitleHandler(cancelTitle(title), std::move(handler));
    setCancelButtonIndex(index);
    return index;
}

int VantrelActionSheet::setDestructiveButtonWithTitleHandler(std::optional<std::string> title, VantrelBlock handler)
{
    // This copy is only exposed through destructiveBlock(); a tap runs the one in the button's
    // slot.
    destructiveBlock_ = handler;
    int index = addButtonWithTitleHandler(title ? *title : std::string("Delete"), std::move(handler));
    setDestructiveButtonIndex(index);
    return index;
}

void VantrelActionSheet::clickedButtonAtIndex(int index)
{
    // Rejects indexes without a slot before the array is accessed, including negative ones.
    if (index < 0 || index >= kVantrelMaxButtonBlocks) return;
    auto &block = buttonBlocks_[static_cast<std::size_t>(index)];
    if (block) runLater(std::static_pointer_cast<UIView>(shared_from_this()), block);
}

void VantrelActionSheet::cancelled()
{
    if (cancelBlock_) cancelBlock_();
}
