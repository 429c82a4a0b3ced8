/*
 * Gives bar items their text and their tap behaviour, and lets a navigation item replace one
 * side's items with a single one. An item starts from a title, an image, a system kind or a custom
 * view, and the setters can mix these later, so both text lookups try the sources in a fixed
 * order. The console text starts from the title and goes on to symbols, image name and custom view
 * only when that is empty. A tap goes to the item's own action first and to a custom control only
 * when there is none.
 */
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UINavigationBar.h"

UIBarButtonItem::UIBarButtonItem(std::string title, UIBarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action))
{
}

UIBarButtonItem::UIBarButtonItem(UIImagePtr image, UIBarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action))
{
}

UIBarButtonItem::UIBarButtonItem(UIBarButtonSystemItem systemItem, Action action)
    : hasSystemItem_(true), systemItem_(systemItem), action_(std::move(action))
{
    // Every other system kind keeps the Plain style from the member's default.
    if (systemItem == UIBarButtonSystemItem::Done) style_ = UIBarButtonItemStyle::Done;
}

UIBarButtonItem::UIBarButtonItem(std::shared_ptr<UIView> customView) : customView_(std::move(customView)) {}

std::string UIBarButtonItem::title() const
{
    // A title set by hand wins over the system name, so an Edit item retitled "Finish" reads
    // "Finish".
    if (!title_.empty() || !hasSystemItem_) return title_;
    switch (systemItem_) {
    case UIBarButtonSystemItem::Done: return "Done";
    case UIBarButtonSystemItem::Cancel: return "Cancel";
    case UIBarButtonSystemItem::Edit: return "Edit";
    case UIBarButtonSystemItem::Save: return "Save";
    case UIBarButtonSystemItem::Undo: return "Undo";
    case UIBarButtonSystemItem::Redo: return "Redo";
    // Kinds drawn as a symbol have no title; an empty answer here sends consoleText() on to its
    // own table.
    default: return {};
    }
}

bool UIBarButtonItem::simulateTap()
{
    if (!enabled_ || isSpace()) return false;
    // A custom view acts for itself only when the item has no action; otherwise the action runs
    // and the view's control isn't tapped.
    if (customView_ && !action_) {
        if (auto control = std::dynamic_pointer_cast<UIControl>(customView_)) return control->simulateTap();
        return false;
    }
    if (!action_) return false;
    // Holds the item until the action returns, since the action may take it off its bar. The item
    // must already be owned by a shared_ptr, or this throws.
    auto self = shared_from_this();
    auto action = action_; // the action may replace itself
    action(*this);
    return true;
}

namespace {

// What a custom view shows: its own text, else the texts of the shown views
// it holds, in order (a bar that holds a progress bar beside a label).
std::string viewText(const UIView &view)
{
    // A view with text of its own ends the descent, so a button's title isn't printed again
    // through its label.
    std::string own = view.consoleText();
    if (!own.empty()) return own;
    std::string out;
    for (const auto &child : view.subviews()) {
        if (!child || child->isHidden()) continue;
        std::string text = viewText(*child);
        if (text.empty()) continue;
        if (!out.empty()) out += " ";
        out += text;
    }
    return out;
}

} // namespace

std::string UIBarButtonItem::consoleText() const
{
    std::string t = title();
    if (!t.empty()) return t;
    if (hasSystemItem_) {
        switch (systemItem_) {
        case UIBarButtonSystemItem::Add: return "+";
        case UIBarButtonSystemItem::Action: return "Action";
        case UIBarButtonSystemItem::Refresh: return "Refresh";
        case UIBarButtonSystemItem::Trash: return "Trash";
        case UIBarButtonSystemItem::Compose: return "Compose";
        case UIBarButtonSystemItem::Search: return "Search";
        case UIBarButtonSystemItem::Bookmarks: return "Bookmarks";
        case UIBarButtonSystemItem::Camera: return "Camera";
        case UIBarButtonSystemItem::Play: return "Play";
        case UIBarButtonSystemItem::Pause: return "Pause";
        case UIBarButtonSystemItem::Stop: return "Stop";
        case UIBarButtonSystemItem::Reply: return "Reply";
        case UIBarButtonSystemItem::Organize: return "Organize";
        case UIBarButtonSystemItem::Rewind: return "Rewind";
        case UIBarButtonSystemItem::FastForward: return "FastForward";
        case UIBarButtonSystemItem::PageCurl: return "PageCurl";
        default: return {};
        }
    }
    if (image_ && !image_->name().empty()) return "<" + image_->name() + ">";
    if (customView_) return viewText(*customView_);
    return {};
}

void UINavigationItem::setLeftBarButtonItem(UIBarButtonItemPtr item)
{
    // Null leaves the side empty, and a single item replaces however many were there.
    left_.clear();
    if (item) left_.push_back(std::move(item));
}

void UINavigationItem::setRightBarButtonItem(UIBarButtonItemPtr item)
{
    right_.clear();
    if (item) right_.push_back(std::move(item));
}
