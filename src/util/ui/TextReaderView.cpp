/*
 * A text view that makes room for the keyboard and carries a bar with save and dismiss buttons
 * above it. make constructs the view and then runs setUp, which builds the bar and subscribes to
 * the keyboard notifications; these later drive the bottom insets, and the save button runs a
 * stored action. The destructor ends the subscriptions.
 */
#include "util/ui/TextReaderView.h"

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKeyboard.h"
#include "util/CommonUtils.h"

#include <cmath>

std::shared_ptr<TextReaderView> TextReaderView::make(CGRect frame)
{
    auto view = std::make_shared<TextReaderView>(Key{}, frame);
    // Separate from the constructor because setUp needs a weak pointer to the view, which requires
    // a shared_ptr that already owns it.
    view->setUp();
    return view;
}

TextReaderView::TextReaderView(Key, CGRect frame) : UITextView(frame) {}

TextReaderView::~TextReaderView()
{
    platform::NotificationCenter::defaultCenter().removeObserversForOwner(observerOwner_);
}

void TextReaderView::setUp()
{
    // The observers and button actions capture this weak pointer. A strong one would keep the view
    // alive through its own callbacks, and the destructor that removes the observers would not
    // run.
    std::weak_ptr<TextReaderView> weak = weakAs<TextReaderView>();
    auto &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(observerOwner_, UIKeyboardDidShowNotification, [weak](const platform::Notification &n) {
        if (auto self = weak.lock()) self->keyboardDidShow(n);
    });
    center.addObserver(observerOwner_, UIKeyboardWillHideNotification, [weak](const platform::Notification &n) {
        if (auto self = weak.lock()) self->keyboardWillHide(n);
    });

    const CGFloat width = frame().size.width;
    auto bar = std::make_shared<UIView>(CGRectMake(0, 0, width, kAccessoryHeight));
    bar->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.6));
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);

    saveButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    // For a width of 320 the button starts at 269 and ends at 317, 3 points from the right edge;
    // the flexible left margin keeps that gap when the bar is resized.
    saveButton_->setFrame(CGRectMake(width - 48 - 3, 3, 48, 34));
    saveButton_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    saveButton_->setTitleForState("Save", UIControlStateNormal);
    saveButton_->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    saveButton_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    saveButton_->setBackgroundImageForState(UIImage::imageNamed("ios6.button_blue_bg.png"), UIControlStateNormal);
    saveButton_->addTarget(
        [weak](UIControl &) {
            if (auto self = weak.lock()) self->save();
        },
        UIControlEventTouchUpInside);
    bar->addSubview(saveButton_);

    dismissButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    dismissButton_->setFrame(CGRectMake(3, 3, 48, 34));
    dismissButton_->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin);
    dismissButton_->setImageForState(UIImage::imageNamed("ios6.keyboard_dismiss.png"), UIControlStateNormal);
    dismissButton_->addTarget(
        [weak](UIControl &) {
            if (auto self = weak.lock()) self->dissmissKeyboard();
        },
        UIControlEventTouchUpInside);
    bar->addSubview(dismissButton_);
    setInputAccessoryView(bar);
}

void TextReaderView::save()
{
    if (saveButtonAction_) saveButtonAction_();
}

// Leaves the insets alone; keyboardWillHide resets them when its notification arrives.
void TextReaderView::dissmissKeyboard() { resignFirstResponder(); }

void TextReaderView::keyboardDidShow(const platform::Notification &notification)
{
    auto it = notification.userInfo.find(UIKeyboardFrameEndUserInfoKey);
    if (it == notification.userInfo.end()) return;
    // The pointer form of any_cast gives null for another type instead of throwing, so an
    // unexpected value is ignored.
    const CGRect *end = std::any_cast<CGRect>(&it->second);
    if (!end) return;
    CGFloat height = end->size.height;
    const auto orientation = static_cast<int>(CommonUtils::currentOrientation());
    if (orientation == 3 || orientation == 4) height = end->size.width;

    UIEdgeInsets insets = contentInset();
    // Only the bottom is changed, so the other three sides keep their values.
    insets.bottom = height;
    setContentInset(insets);
    UIEdgeInsets indicators = scrollIndicatorInsets();
    indicators.bottom = height;
    setScrollIndicatorInsets(indicators);

    CGRect visible = frame();
    visible.size.height -= height;
    if (!CGRectContainsPoint(visible, frame().origin))
        setContentOffsetAnimated(CGPointMake(0, frame().origin.y - height), true);
}

void TextReaderView::keyboardWillHide(const platform::Notification &)
{
    UIEdgeInsets insets = contentInset();
    insets.bottom = 0;
    setContentInset(insets);
    UIEdgeInsets indicators = scrollIndicatorInsets();
    indicators.bottom = 0;
    setScrollIndicatorInsets(indicators);
}
