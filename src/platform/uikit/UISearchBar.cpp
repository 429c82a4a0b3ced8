/*
 * Builds a search bar from a text field and a cancel button and turns their events into calls on
 * the bar's delegate. The factory wires both parts: a private field delegate passes on the editing
 * questions and the search key, while control targets report text changes and cancel taps. The
 * bar's delegate is looked up anew for each event, so it may be set, replaced or destroyed after
 * the bar is built.
 */
#include "platform/uikit/UISearchBar.h"

// Hands the field's questions and news to the bar's delegate. Owned by the
// bar, which outlives its field's use of it.
class UISearchBar::FieldDelegate : public UITextFieldDelegate {
public:
    explicit FieldDelegate(UISearchBar *bar) : bar_(bar) {}

    bool textFieldShouldBeginEditing(UITextField &) override
    {
        auto d = bar_->delegate();
        // Without a delegate the answer is yes, so a bar that has none can still be edited.
        return !d || d->searchBarShouldBeginEditing(*bar_);
    }
    void textFieldDidBeginEditing(UITextField &) override
    {
        if (auto d = bar_->delegate())
            d->searchBarTextDidBeginEditing(*bar_);
    }
    bool textFieldShouldEndEditing(UITextField &) override
    {
        auto d = bar_->delegate();
        return !d || d->searchBarShouldEndEditing(*bar_);
    }
    void textFieldDidEndEditing(UITextField &) override
    {
        if (auto d = bar_->delegate())
            d->searchBarTextDidEndEditing(*bar_);
    }
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &, NSRange range, const std::string &s) override
    {
        auto d = bar_->delegate();
        return !d || d->searchBarShouldChangeTextInRangeReplacementText(*bar_, range, s);
    }
    bool textFieldShouldReturn(UITextField &) override
    {
        if (auto d = bar_->delegate())
            d->searchBarSearchButtonClicked(*bar_);
        // The answer is false whether or not a delegate heard the key; what a search does is left
        // to the delegate.
        return false;
    }

private:
    // A plain pointer, because the bar owns this object and a shared one would keep both alive for
    // ever.
    UISearchBar *bar_;
};

std::shared_ptr<UISearchBar> UISearchBar::make(CGRect frame)
{
    auto bar = std::make_shared<UISearchBar>(frame);
    bar->field_ = std::make_shared<UITextField>(CGRectZero);
    bar->fieldDelegate_ = std::make_shared<FieldDelegate>(bar.get());
    bar->field_->setDelegate(bar->fieldDelegate_);
    bar->field_->setBorderStyle(UITextBorderStyle::RoundedRect);
    bar->field_->setReturnKeyType(UIReturnKeyType::Search);
    UISearchBar *raw = bar.get(); // the bar owns the field and so outlives its actions
    bar->field_->addTarget(
        [raw](UIControl &) {
            if (auto d = raw->delegate())
                d->searchBarTextDidChange(*raw, raw->text());
        },
        UIControlEventEditingChanged);
    bar->cancelButton_ = UIButton::buttonWithType(UIButtonType::System);
    bar->cancelButton_->setTitleForState("Cancel", UIControlStateNormal);
    bar->cancelButton_->setHidden(true);
    bar->cancelButton_->addTarget(
        [raw](UIControl &) {
            if (auto d = raw->delegate())
                d->searchBarCancelButtonClicked(*raw);
        },
        UIControlEventTouchUpInside);
    bar->addSubview(bar->field_);
    bar->addSubview(bar->cancelButton_);
    // The constructor took the frame before the parts existed, so they get their first placement
    // here.
    bar->layoutParts();
    return bar;
}

void UISearchBar::setFrame(CGRect frame)
{
    UIView::setFrame(frame);
    layoutParts();
}

void UISearchBar::layoutParts()
{
    // A bar built directly through its constructor has no parts, and setFrame may still be called
    // on it.
    if (!field_)
        return;
    CGRect b = bounds();
    const double buttonWidth = 60;
    // The button's 60 points stay reserved even while it is hidden. A 320 x 44 bar gives a field
    // at x 8, 244 wide and 30 high, and a button at x 260, 52 wide. The max calls keep a very
    // small bar from producing negative sizes.
    field_->setFrame(CGRectMake(8, 7, std::max(0.0, b.size.width - 16 - buttonWidth), std::max(0.0, b.size.height - 14)));
    cancelButton_->setFrame(CGRectMake(b.size.width - buttonWidth, 7, buttonWidth - 8, std::max(0.0, b.size.height - 14)));
}
