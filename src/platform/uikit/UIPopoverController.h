// Popovers: a controller shown over the screen from a rectangle or a bar
// button item. Usable on the iPhone too.
//
// A shown popover is held by the registry of visible popovers (so a caller
// may drop it) and its content controller is on screen. Dismissing from code
// does not tell the delegate. A tap outside (simulateTapOutside) asks
// popoverControllerShouldDismissPopover, closes the popover and tells
// popoverControllerDidDismissPopover; the tap goes nowhere else.
// The delegate is held weakly. Main thread only.
#pragma once

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIViewController.h"

class UIPopoverController;

enum UIPopoverArrowDirection : unsigned {
    UIPopoverArrowDirectionUp = 1 << 0,
    UIPopoverArrowDirectionDown = 1 << 1,
    UIPopoverArrowDirectionLeft = 1 << 2,
    UIPopoverArrowDirectionRight = 1 << 3,
    UIPopoverArrowDirectionAny = 0xF,
};

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(UIPopoverController &popover) { return true; }
    virtual void popoverControllerDidDismissPopover(UIPopoverController &popover) {}
};

class UIPopoverController : public std::enable_shared_from_this<UIPopoverController> {
public:
    // Use create(content) (the content learns its popover).
    static std::shared_ptr<UIPopoverController> create(const UIViewControllerPtr &content);
    explicit UIPopoverController(UIViewControllerPtr content);
    ~UIPopoverController();

    UIViewControllerPtr contentViewController() const { return content_; }
    void setContentViewControllerAnimated(const UIViewControllerPtr &content, bool animated);
    // The content's preferred size when none was set.
    CGSize popoverContentSize() const;
    void setPopoverContentSize(CGSize s) { contentSize_ = s; }
    void setPopoverContentSizeAnimated(CGSize s, bool animated) { contentSize_ = s; }
    std::shared_ptr<UIPopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIPopoverControllerDelegate> d) { delegate_ = std::move(d); }
    const std::vector<std::shared_ptr<UIView>> &passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<std::shared_ptr<UIView>> v) { passthrough_ = std::move(v); }

    void presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRect rect, const std::shared_ptr<UIView> &view,
                                                                     unsigned directions, bool animated);
    void presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(const UIBarButtonItemPtr &item,
                                                                        unsigned directions, bool animated);
    void dismissPopoverAnimated(bool animated);
    // The animated flag of the last dismissPopoverAnimated call (none before).
    std::optional<bool> lastDismissAnimated() const { return lastDismissAnimated_; }
    bool isPopoverVisible() const { return visible_; }
    UIBarButtonItemPtr anchorItem() const { return anchorItem_.lock(); }
    std::shared_ptr<UIView> anchorView() const { return anchorView_.lock(); }

    bool simulateTapOutside();

    // Every shown popover, oldest first.
    static std::vector<std::shared_ptr<UIPopoverController>> visiblePopovers();
    // Closes every popover without telling delegates (tests).
    static void dismissAllWithoutCallbacks();

private:
    std::optional<bool> lastDismissAnimated_;
    void show();
    void hide();

    UIViewControllerPtr content_;
    CGSize contentSize_{};
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    std::vector<std::shared_ptr<UIView>> passthrough_;
    bool visible_ = false;
    std::weak_ptr<UIBarButtonItem> anchorItem_;
    std::weak_ptr<UIView> anchorView_;
};

using UIPopoverControllerPtr = std::shared_ptr<UIPopoverController>;
