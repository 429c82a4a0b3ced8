// Action sheets: a list of buttons shown in a view, from a toolbar, from a
// bar button item or from a rectangle.
//
// With the titles given at creation the buttons are, in index order: the
// destructive button, the others, then the cancel button. On the iPad a
// sheet shown from a bar button item or a rectangle sits in a popover:
// its cancel button is not shown, and a tap outside
// (simulateTapOutside) closes it as a click on the cancel index (-1 when
// there is none). On the iPhone a tap outside does nothing.
//
// Callbacks as for alerts: a tap sends clickedButtonAtIndex, willDismiss,
// didDismiss; dismissing from code never sends clickedButtonAtIndex; a
// system cancel sends actionSheetCancel. The delegate is held weakly.
// Main thread only.
#pragma once

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationBar.h"

class UIActionSheet;

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(UIActionSheet &actionSheet, int buttonIndex) {}
    virtual void actionSheetCancel(UIActionSheet &actionSheet) {}
    virtual void willPresentActionSheet(UIActionSheet &actionSheet) {}
    virtual void didPresentActionSheet(UIActionSheet &actionSheet) {}
    virtual void actionSheetWillDismissWithButtonIndex(UIActionSheet &actionSheet, int buttonIndex) {}
    virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet &actionSheet, int buttonIndex) {}
};

enum class UIActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 2, BlackOpaque = 1 };

// How a sheet was shown.
enum class UIActionSheetPresentation { None, InView, FromToolbar, FromTabBar, FromBarButtonItem, FromRect };

class UIActionSheet : public UIDialogView {
public:
    UIActionSheet() = default;
    UIActionSheet(std::string title, std::weak_ptr<UIActionSheetDelegate> delegate, std::string cancelButtonTitle,
                  std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);

    std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIActionSheetDelegate> d) { delegate_ = std::move(d); }
    int destructiveButtonIndex() const { return destructiveButtonIndex_; }
    void setDestructiveButtonIndex(int index) { destructiveButtonIndex_ = index; }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle s) { style_ = s; }

    void showInView(const std::shared_ptr<UIView> &view);
    void showFromToolbar(const std::shared_ptr<UIToolbar> &toolbar);
    void showFromTabBar(const std::shared_ptr<UIView> &tabBar);
    void showFromBarButtonItemAnimated(const UIBarButtonItemPtr &item, bool animated);
    void showFromRectInViewAnimated(CGRect rect, const std::shared_ptr<UIView> &view, bool animated);
    UIActionSheetPresentation presentation() const { return presentation_; }
    UIBarButtonItemPtr anchorItem() const { return anchorItem_.lock(); }
    CGRect anchorRect() const { return anchorRect_; }
    // True when the sheet sits in a popover (iPad, from an item or a rect).
    bool isInPopover() const;
    // Closes the sheet from code: no click callback.
    void dismissWithClickedButtonIndexAnimated(int buttonIndex, bool animated);

    bool simulateTapButtonAtIndex(int index) override;
    // A tap outside the sheet; answers whether it closed the sheet.
    bool simulateTapOutside();
    void simulateSystemCancel();
    std::vector<std::string> shownButtonTitles() const override;

    std::string consoleText() const override;

protected:
    virtual void clickedButtonAtIndex(int index);
    virtual void cancelled();

private:
    void present(UIActionSheetPresentation how, const std::shared_ptr<UIView> &anchor);
    void close(int buttonIndex);

    std::weak_ptr<UIActionSheetDelegate> delegate_;
    UIActionSheetStyle style_ = UIActionSheetStyle::Automatic;
    UIActionSheetPresentation presentation_ = UIActionSheetPresentation::None;
    std::weak_ptr<UIBarButtonItem> anchorItem_;
    CGRect anchorRect_{};
};

using UIActionSheetPtr = std::shared_ptr<UIActionSheet>;
