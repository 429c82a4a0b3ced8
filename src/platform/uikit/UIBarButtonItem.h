// Items of navigation bars and toolbars. An item is not a view; it lives in a
// std::shared_ptr and is held by the navigation item or toolbar that shows it.
// Its action receives the item; capture screens weakly.
#pragma once

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>

enum class UIBarButtonItemStyle { Plain, Bordered, Done };

enum class UIBarButtonSystemItem {
    Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize,
    Bookmarks, Search, Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo, PageCurl,
};

enum class UIBarStyle { Default = 0, Black = 1, BlackOpaque = 1, BlackTranslucent = 2 };

class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
public:
    using Action = std::function<void(UIBarButtonItem &sender)>;

    UIBarButtonItem() = default;
    UIBarButtonItem(std::string title, UIBarButtonItemStyle style, Action action);
    UIBarButtonItem(UIImagePtr image, UIBarButtonItemStyle style, Action action);
    UIBarButtonItem(UIBarButtonSystemItem systemItem, Action action);
    explicit UIBarButtonItem(std::shared_ptr<UIView> customView);

    static std::shared_ptr<UIBarButtonItem> withTitle(std::string title, UIBarButtonItemStyle style, Action action)
    {
        return std::make_shared<UIBarButtonItem>(std::move(title), style, std::move(action));
    }
    static std::shared_ptr<UIBarButtonItem> withImage(UIImagePtr image, UIBarButtonItemStyle style, Action action)
    {
        return std::make_shared<UIBarButtonItem>(std::move(image), style, std::move(action));
    }
    static std::shared_ptr<UIBarButtonItem> withSystemItem(UIBarButtonSystemItem item, Action action = {})
    {
        return std::make_shared<UIBarButtonItem>(item, std::move(action));
    }
    static std::shared_ptr<UIBarButtonItem> flexibleSpace() { return withSystemItem(UIBarButtonSystemItem::FlexibleSpace); }
    static std::shared_ptr<UIBarButtonItem> fixedSpace(double width)
    {
        auto item = withSystemItem(UIBarButtonSystemItem::FixedSpace);
        item->setWidth(width);
        return item;
    }
    static std::shared_ptr<UIBarButtonItem> withCustomView(std::shared_ptr<UIView> view)
    {
        return std::make_shared<UIBarButtonItem>(std::move(view));
    }

    // The title; for a system item without one, the platform's English name
    // ("Edit", "Done", "Add", ...).
    std::string title() const;
    void setTitle(std::string t) { title_ = std::move(t); }
    const UIImagePtr &image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle s) { style_ = s; }
    bool isSystemItem() const { return hasSystemItem_; }
    UIBarButtonSystemItem systemItem() const { return systemItem_; }
    bool isSpace() const
    {
        return hasSystemItem_ && (systemItem_ == UIBarButtonSystemItem::FlexibleSpace ||
                                  systemItem_ == UIBarButtonSystemItem::FixedSpace);
    }
    const std::shared_ptr<UIView> &customView() const { return customView_; }
    void setCustomView(std::shared_ptr<UIView> v) { customView_ = std::move(v); }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    const std::string &accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }
    const Action &action() const { return action_; }
    void setAction(Action a) { action_ = std::move(a); }
    const UIColor &tintColor() const { return tintColor_; }
    void setTintColor(const UIColor &c) { tintColor_ = c; }

    // The user taps the item: the action runs when the item is enabled, is
    // no space and has one. Answers whether it ran.
    bool simulateTap();

    // What the console prints for it: the title, else the image name, else
    // the custom view's text, or the texts of the shown views it holds.
    std::string consoleText() const;

private:
    std::string title_;
    UIImagePtr image_;
    UIBarButtonItemStyle style_ = UIBarButtonItemStyle::Plain;
    bool hasSystemItem_ = false;
    UIBarButtonSystemItem systemItem_ = UIBarButtonSystemItem::Done;
    std::shared_ptr<UIView> customView_;
    int tag_ = 0;
    bool enabled_ = true;
    double width_ = 0;
    std::string accessibilityLabel_;
    Action action_;
    UIColor tintColor_ = UIColor::clearColor();
};

using UIBarButtonItemPtr = std::shared_ptr<UIBarButtonItem>;
