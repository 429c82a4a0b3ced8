// The navigation item of a controller (title and bar buttons) and the bars
// that show items: navigation bar and toolbar.
#pragma once

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

#include <vector>

// Keeps what one controller contributes to the bars, and how the bars look, as plain stored state.
// An item owns a left and a right list of buttons; the single-button getters read the front of
// those lists, so both forms share one state. A navigation bar stores only its styling, while a
// toolbar also stores the buttons it is given. The inline setters neither lay out nor draw.
class UINavigationItem {
public:
    UINavigationItem() = default;
    explicit UINavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string &title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string &prompt() const { return prompt_; }
    void setPrompt(std::string p) { prompt_ = std::move(p); }
    const std::shared_ptr<UIView> &titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> v) { titleView_ = std::move(v); }

    // The first of the left (right) items, or none.
    UIBarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(UIBarButtonItemPtr item);
    // The flag is not used: the item is in place when the call returns, as with the plain setter.
    void setLeftBarButtonItemAnimated(UIBarButtonItemPtr item, bool animated) { setLeftBarButtonItem(std::move(item)); }
    UIBarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(UIBarButtonItemPtr item);
    void setRightBarButtonItemAnimated(UIBarButtonItemPtr item, bool animated) { setRightBarButtonItem(std::move(item)); }
    const std::vector<UIBarButtonItemPtr> &leftBarButtonItems() const { return left_; }
    // Replaces the whole list, including a button set singly before. After {A, B}
    // leftBarButtonItem() answers A; after an empty list it answers null.
    void setLeftBarButtonItems(std::vector<UIBarButtonItemPtr> items) { left_ = std::move(items); }
    const std::vector<UIBarButtonItemPtr> &rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<UIBarButtonItemPtr> items) { right_ = std::move(items); }
    // The back item this controller gives the one pushed above it.
    const UIBarButtonItemPtr &backBarButtonItem() const { return back_; }
    // With null, or an item whose title is empty, UINavigationController::backButtonTitle falls
    // back to the titles of the controller that owns this item.
    void setBackBarButtonItem(UIBarButtonItemPtr item) { back_ = std::move(item); }
    bool hidesBackButton() const { return hidesBackButton_; }
    // While this is on for the top controller, backButtonTitle answers an empty string, and
    // simulateBack therefore pops nothing.
    void setHidesBackButton(bool on) { hidesBackButton_ = on; }
    void setHidesBackButtonAnimated(bool on, bool animated) { hidesBackButton_ = on; }
    bool leftItemsSupplementBackButton() const { return leftItemsSupplementBackButton_; }
    void setLeftItemsSupplementBackButton(bool on) { leftItemsSupplementBackButton_ = on; }

private:
    std::string title_;
    std::string prompt_;
    // Shared ownership: the item keeps the view alive even while it is in no view hierarchy.
    std::shared_ptr<UIView> titleView_;
    std::vector<UIBarButtonItemPtr> left_;
    std::vector<UIBarButtonItemPtr> right_;
    UIBarButtonItemPtr back_;
    bool hidesBackButton_ = false;
    bool leftItemsSupplementBackButton_ = false;
};

class UINavigationBar : public UIView {
public:
    // The using line below does not inherit UIView's default constructor, so the starting frame of
    // 320 by 44 points is given here.
    UINavigationBar() : UIView(CGRectMake(0, 0, 320, 44)) {}
    using UIView::UIView;

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }
    const UIColor &tintColor() const { return tintColor_; }
    void setTintColor(const UIColor &c) { tintColor_ = c; }
    const UIColor &barTintColor() const { return barTintColor_; }
    void setBarTintColor(const UIColor &c) { barTintColor_ = c; }

private:
    UIBarStyle barStyle_ = UIBarStyle::Default;
    bool translucent_ = true;
    // Clear is the starting value and there is no separate "unset" flag, so a clear tint set on
    // purpose cannot be told from none.
    UIColor tintColor_ = UIColor::clearColor();
    UIColor barTintColor_ = UIColor::clearColor();
};

class UIToolbar : public UIView {
public:
    UIToolbar() : UIView(CGRectMake(0, 0, 320, 44)) {}
    using UIView::UIView;

    const std::vector<UIBarButtonItemPtr> &items() const { return items_; }
    void setItems(std::vector<UIBarButtonItemPtr> items) { items_ = std::move(items); }
    // Same result as setItems; the flag is not used.
    void setItemsAnimated(std::vector<UIBarButtonItemPtr> items, bool animated) { items_ = std::move(items); }
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) { translucent_ = on; }
    const UIColor &tintColor() const { return tintColor_; }
    void setTintColor(const UIColor &c) { tintColor_ = c; }

private:
    // Order is kept as given. The buttons are shared, so a change made to one through another
    // pointer is seen here too.
    std::vector<UIBarButtonItemPtr> items_;
    UIBarStyle barStyle_ = UIBarStyle::Default;
    bool translucent_ = true;
    UIColor tintColor_ = UIColor::clearColor();
};
