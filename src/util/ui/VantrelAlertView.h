// Alerts and action sheets whose buttons each carry their own callback.
// Each dialog is its own delegate, so a caller adds buttons with callbacks
// and shows the dialog without implementing a delegate.
//
// A tapped button's callback runs on the main queue 0.3 s after the tap
// (through dispatch::after, so the Delay scale applies), when the dialog is
// already gone; the dialog keeps itself alive until then. Only buttons 0 to
// 19 can carry a callback. A cancel issued by the system (not a tap) runs
// the cancel callback at once. Main thread only.
#pragma once

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using VantrelBlock = std::function<void()>;

inline constexpr int kVantrelMaxButtonBlocks = 20;
inline constexpr double kVantrelCallbackDelay = 0.3;

class VantrelAlertView : public UIAlertView {
public:
    static std::shared_ptr<VantrelAlertView> alertViewWithTitleMessage(std::string title, std::string message);
    // No cancel button, no other buttons, every slot empty.
    VantrelAlertView(std::string title, std::string message);

    // Adds a button; its callback goes into the slot of its index when the
    // index is below 20. Answers the index.
    int addButtonWithTitleHandler(std::string title, VantrelBlock handler);
    // Keeps the callback as the cancel callback, adds the button (title
    // "cancel" in the current language when none is given) through
    // addButtonWithTitleHandler and marks it as the cancel button.
    int setCancelButtonWithTitleHandler(std::optional<std::string> title, VantrelBlock handler);
    // Shows the alert 0.3 s later on the main queue.
    void show() override;

    const VantrelBlock &cancelBlock() const { return cancelBlock_; }
    const std::array<VantrelBlock, kVantrelMaxButtonBlocks> &buttonBlocks() const { return buttonBlocks_; }

protected:
    void clickedButtonAtIndex(int index) override;
    void cancelled() override;

private:
    VantrelBlock cancelBlock_;
    std::array<VantrelBlock, kVantrelMaxButtonBlocks> buttonBlocks_;
};

class VantrelActionSheet : public UIActionSheet {
public:
    static std::shared_ptr<VantrelActionSheet> actionSheetWithTitle(std::string title);
    // No cancel, destructive or other buttons; every slot empty.
    explicit VantrelActionSheet(std::string title);

    int addButtonWithTitleHandler(std::string title, VantrelBlock handler);
    int setCancelButtonWithTitleHandler(std::optional<std::string> title, VantrelBlock handler);
    // A missing title becomes "Delete".
    int setDestructiveButtonWithTitleHandler(std::optional<std::string> title, VantrelBlock handler);

    const VantrelBlock &cancelBlock() const { return cancelBlock_; }
    const VantrelBlock &destructiveBlock() const { return destructiveBlock_; }
    const std::array<VantrelBlock, kVantrelMaxButtonBlocks> &buttonBlocks() const { return buttonBlocks_; }

protected:
    void clickedButtonAtIndex(int index) override;
    void cancelled() override;

private:
    VantrelBlock cancelBlock_;
    VantrelBlock destructiveBlock_;
    std::array<VantrelBlock, kVantrelMaxButtonBlocks> buttonBlocks_;
};

using VantrelAlertViewPtr = std::shared_ptr<VantrelAlertView>;
using VantrelActionSheetPtr = std::shared_ptr<VantrelActionSheet>;
