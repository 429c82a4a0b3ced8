// Controls: the base control, labels, image views, buttons, switches,
// sliders, segmented controls, progress views and activity indicators.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITouch.h"

#include <algorithm>
#include <cstdio>

// --- UIControl

int UIControl::addTarget(Action action, unsigned events)
{
    // Tokens count up from 1 and aren't reused, even after removeAllTargets(), so an old token
    // can't remove a later registration.
    int token = nextToken_++;
    targets_.push_back({token, events, std::move(action), {}});
    return token;
}

int UIControl::addTargetWithEvent(EventAction action, unsigned events)
{
    int token = nextToken_++;
    // One of the two callback slots stays empty; sending looks at which one is filled to decide
    // whether to pass the event.
    targets_.push_back({token, events, {}, std::move(action)});
    return token;
}

void UIControl::removeTarget(int token)
{
    // An unknown or already removed token matches nothing and leaves the list as it is.
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](const Target &t) { return t.token == token; }),
                   targets_.end());
}

void UIControl::removeAllTargets() { targets_.clear(); }

// Actions that take an event still run here, but get a default-made one that carries no touch from
// the caller.
void UIControl::sendActionsForControlEvents(unsigned events) { sendActionsForControlEventsWithEvent(events, UIEvent{}); }

void UIControl::sendActionsForControlEventsWithEvent(unsigned events, const UIEvent &event)
{
    // Keep the control alive and iterate over a copy: an action may remove
    // targets or the control itself.
    auto self = shared_from_this();
    // Because of the copy, a target removed by an earlier action still runs in this round, and one
    // added now first runs at the next send.
    auto copy = targets_;
    for (auto &t : copy) {
        // One shared bit is enough, and an action runs once per send however many bits match.
        // Registered for touch-up-inside and value-changed (64 | 4096), it runs when 4096 alone is
        // sent.
        if (!(t.events & events)) continue;
        if (t.action) t.action(*this);
        else if (t.eventAction) t.eventAction(*this, event);
    }
}

bool UIControl::hasActionsForEvents(unsigned events) const
{
    return std::any_of(targets_.begin(), targets_.end(), [&](const Target &t) { return t.events & events; });
}

bool UIControl::simulateTap()
{
    if (!enabled_ || !isVisibleInTree() || !userInteractionEnabled_) return false;
    UIEvent event;
    // This reference also keeps the control alive between the two sends below, should a touch-down
    // action drop it from its screen.
    auto me = std::static_pointer_cast<UIView>(shared_from_this());
    event.allTouches.push_back(UITouch::endedAt(me, CGPointMake(CGRectGetMidX(bounds()), CGRectGetMidY(bounds()))));
    // Touch-down goes first, as with a real finger, and both sends share the same event.
    sendActionsForControlEventsWithEvent(UIControlEventTouchDown, event);
    sendActionsForControlEventsWithEvent(UIControlEventTouchUpInside, event);
    return true;
}

// --- UILabel

CGSize UILabel::sizeThatFits(CGSize) const
{
    // The offered size is ignored: text is measured as one unwrapped line. At 17 points the height
    // is 17 * 1.2 = 20.4, rounded up to 21.
    return {font_.widthOfText(text_), std::ceil(font_.lineHeight())};
}

// --- UIImageView

UIImageView::UIImageView(UIImagePtr image) : image_(std::move(image))
{
    // Only the size is taken from the image; the origin stays, and a null image leaves the frame
    // alone.
    if (image_) frame_.size = image_->size();
}

CGSize UIImageView::sizeThatFits(CGSize size) const
{
    return image_ ? image_->size() : size;
}

std::string UIImageView::consoleText() const
{
    return image_ && !image_->name().empty() ? "<" + image_->name() + ">" : std::string{};
}

// --- UIButton

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type)
{
    auto b = std::make_shared<UIButton>();
    b->type_ = type;
    return b;
}

void UIButton::setTitleForState(std::string title, unsigned state)
{
    titles_[state] = std::move(title);
    // Uses currentTitle() rather than the new title, because the title may be for a state the
    // button isn't in. Setting the disabled title of an enabled button leaves the label's text
    // unchanged.
    if (titleLabel_) titleLabel_->setText(currentTitle());
}

unsigned UIButton::currentState() const
{
    // Yields one state, never a mix: disabled beats highlighted, which beats selected. A button
    // both disabled and selected looks up 2, not 2 | 4 = 6, so a title stored under 6 isn't shown.
    if (!enabled_) return UIControlStateDisabled;
    if (highlighted_) return UIControlStateHighlighted;
    if (selected_) return UIControlStateSelected;
    return UIControlStateNormal;
}

std::string UIButton::titleForState(unsigned state) const
{
    // What counts is that an entry exists, not what it holds: an empty title set for a state hides
    // the normal one.
    if (auto it = titles_.find(state); it != titles_.end()) return it->second;
    if (auto it = titles_.find(UIControlStateNormal); it != titles_.end()) return it->second;
    return {};
}

std::string UIButton::currentTitle() const { return titleForState(currentState()); }

void UIButton::setImageForState(UIImagePtr image, unsigned state) { images_[state] = std::move(image); }

UIImagePtr UIButton::imageForState(unsigned state) const
{
    // Likewise, a null image stored for a state is returned as null and doesn't fall back to the
    // normal image.
    if (auto it = images_.find(state); it != images_.end()) return it->second;
    if (auto it = images_.find(UIControlStateNormal); it != images_.end()) return it->second;
    return nullptr;
}

UIImagePtr UIButton::currentImage() const { return imageForState(currentState()); }

void UIButton::setBackgroundImageForState(UIImagePtr image, unsigned state) { backgroundImages_[state] = std::move(image); }

UIImagePtr UIButton::backgroundImageForState(unsigned state) const
{
    if (auto it = backgroundImages_.find(state); it != backgroundImages_.end()) return it->second;
    if (auto it = backgroundImages_.find(UIControlStateNormal); it != backgroundImages_.end()) return it->second;
    return nullptr;
}

std::shared_ptr<UILabel> UIButton::titleLabel()
{
    // Made on first request, with the bounds and title of that moment; from then on
    // setTitleForState() refreshes its text.
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<UILabel>(bounds());
        titleLabel_->setText(currentTitle());
        addSubview(titleLabel_);
    }
    return titleLabel_;
}

std::string UIButton::consoleText() const
{
    std::string title = currentTitle();
    if (!title.empty()) return "[" + title + "]";
    // A button that shows a picture of something (a photo's thumbnail) is
    // called by its accessibility label; an image over it prints beside.
    if (!accessibilityLabel().empty()) {
        if (auto image = currentImage(); image && !image->name().empty())
            return "[" + accessibilityLabel() + " <" + image->name() + ">]";
        return "[" + accessibilityLabel() + "]";
    }
    // Reached only without title and accessibility label; the type's symbol comes last, when there
    // is no named image either.
    if (auto image = currentImage(); image && !image->name().empty()) return "[<" + image->name() + ">]";
    if (type_ == UIButtonType::DetailDisclosure || type_ == UIButtonType::InfoLight || type_ == UIButtonType::InfoDark)
        return "[(i)]";
    if (type_ == UIButtonType::ContactAdd) return "[+]";
    return {};
}

// --- UISwitch

bool UISwitch::simulateToggle()
{
    if (!enabled_ || !isVisibleInTree()) return false;
    // Flipped before sending, so the actions read the new state.
    on_ = !on_;
    sendActionsForControlEvents(UIControlEventValueChanged);
    return true;
}

// --- UISlider

void UISlider::setValue(float v) { value_ = std::clamp(v, min_, std::max(min_, max_)); }

bool UISlider::simulateSlide(float v)
{
    if (!enabled_ || !isVisibleInTree()) return false;
    // The value is clamped before the actions run, so they read the stored result: with a range of
    // 0 to 1, sliding to 1.5 reports 1.
    setValue(v);
    sendActionsForControlEvents(UIControlEventValueChanged);
    return true;
}

bool UISlider::simulateSlideTo(double v)
{
    if (!takesSlide()) return false;
    // Keeps the slider alive over all three sends, since any action may drop it from its screen.
    auto keep = shared_from_this();
    // A whole drag in a finger's order: touch down, value changed, touch up. Code that pauses
    // updates on touch-down and resumes on touch-up depends on it.
    sendActionsForControlEvents(UIControlEventTouchDown);
    simulateSlide(static_cast<float>(v));
    sendActionsForControlEvents(UIControlEventTouchUpInside);
    return true;
}

std::string UISlider::consoleText() const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "<%.2f in %.2f..%.2f>", value_, min_, max_);
    return buf;
}

// --- UISegmentedControl

std::string UISegmentedControl::titleForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments()) return {};
    return titles_[static_cast<std::size_t>(index)];
}

void UISegmentedControl::setTitleForSegmentAtIndex(std::string title, int index)
{
    if (index >= 0 && index < numberOfSegments()) titles_[static_cast<std::size_t>(index)] = std::move(title);
}

void UISegmentedControl::insertSegmentWithTitleAtIndexAnimated(std::string title, int index, bool)
{
    // Out-of-range positions are moved to the nearest end: with three segments, 9 appends and -2
    // inserts at the front.
    index = std::clamp(index, 0, numberOfSegments());
    titles_.insert(titles_.begin() + index, std::move(title));
    // Keeps the same segment selected: with 1 selected, inserting at 0 or 1 makes it 2, while
    // inserting at 2 changes nothing.
    if (selected_ >= index) ++selected_;
}

void UISegmentedControl::removeSegmentAtIndexAnimated(int index, bool)
{
    if (index < 0 || index >= numberOfSegments()) return;
    titles_.erase(titles_.begin() + index);
    // Removing the selected segment clears the selection. Removing one before it shifts the index
    // down, so 2 becomes 1 after removing 0.
    if (selected_ == index)
        selected_ = UISegmentedControlNoSegment;
    else if (selected_ > index)
        --selected_;
}

void UISegmentedControl::removeAllSegments()
{
    titles_.clear();
    selected_ = UISegmentedControlNoSegment;
}

void UISegmentedControl::setSelectedSegmentIndex(int index)
{
    // An index out of range clears the selection. Setting it from code sends no event; only
    // simulateSelectSegment() does.
    selected_ = (index >= 0 && index < numberOfSegments()) ? index : UISegmentedControlNoSegment;
}

bool UISegmentedControl::isEnabledForSegmentAtIndex(int index) const
{
    auto it = disabled_.find(index);
    // A segment without an entry counts as enabled, so the map needs to hold only those that were
    // changed.
    return it == disabled_.end() || !it->second;
}

UIFont UISegmentedControl::titleFontForState(unsigned state) const
{
    if (auto it = fonts_.find(state); it != fonts_.end()) return it->second;
    // Unlike a button's titles, a state without a font gets this fixed one, not the normal
    // state's.
    return UIFont::boldSystemFontOfSize(13);
}

bool UISegmentedControl::simulateSelectSegment(int index)
{
    if (!enabled_ || !isVisibleInTree() || index < 0 || index >= numberOfSegments() || !isEnabledForSegmentAtIndex(index))
        return false;
    // Choosing the segment already selected sends the event again.
    selected_ = index;
    sendActionsForControlEvents(UIControlEventValueChanged);
    // Cleared only after the send, so the actions of a momentary control can still read which
    // segment was tapped.
    if (momentary_) selected_ = UISegmentedControlNoSegment;
    return true;
}

std::string UISegmentedControl::consoleText() const
{
    std::string out;
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (i) out += " ";
        // The star marks the selection: "Day" and "Week" with the first selected print as "(*Day)
        // (Week)".
        out += i == selected_ ? "(*" + titles_[static_cast<std::size_t>(i)] + ")" : "(" + titles_[static_cast<std::size_t>(i)] + ")";
    }
    return out;
}

// --- UIProgressView

void UIProgressView::setProgress(float p) { progress_ = std::clamp(p, 0.0f, 1.0f); }

std::string UIProgressView::consoleText() const
{
    char buf[32];
    // Adding 0.5 before the cast rounds to the nearest percent: 0.456 gives 46.1, printed as 46.
    std::snprintf(buf, sizeof buf, "[progress %d%%]", static_cast<int>(progress_ * 100 + 0.5f));
    return buf;
}

// --- UIActivityIndicatorView

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style)
    : UIView(style == UIActivityIndicatorViewStyle::WhiteLarge ? CGRectMake(0, 0, 37, 37) : CGRectMake(0, 0, 20, 20)),
      style_(style)
{
    // Starts hidden because it isn't animating yet; startAnimating() shows it.
    hidden_ = true;
}

void UIActivityIndicatorView::startAnimating()
{
    animating_ = true;
    hidden_ = false;
}

void UIActivityIndicatorView::stopAnimating()
{
    animating_ = false;
    // With hidesWhenStopped off, the stopped indicator stays on screen.
    if (hidesWhenStopped_) hidden_ = true;
}
