// A multi-line text view. Positions in selectedRange are UTF-16 units, as
// the platform counts them.
#pragma once

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITextField.h"

class UITextView;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(UITextView &textView) { return true; }
    virtual void textViewDidBeginEditing(UITextView &textView) {}
    virtual bool textViewShouldEndEditing(UITextView &textView) { return true; }
    virtual void textViewDidEndEditing(UITextView &textView) {}
    virtual bool textViewShouldChangeTextInRangeReplacementText(UITextView &textView, NSRange range,
                                                                const std::string &text)
    {
        return true;
    }
    virtual void textViewDidChange(UITextView &textView) {}
    virtual void textViewDidChangeSelection(UITextView &textView) {}
};

class UITextView : public UIScrollView {
public:
    using UIScrollView::UIScrollView;

    const std::string &text() const { return text_; }
    // Sets the text from code; the delegate is not told.
    virtual void setText(std::string text);
    const UIFont &font() const { return font_; }
    void setFont(const UIFont &f) { font_ = f; }
    const UIColor &textColor() const { return textColor_; }
    void setTextColor(const UIColor &c) { textColor_ = c; }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment a) { textAlignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool on) { editable_ = on; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }
    NSRange selectedRange() const { return selectedRange_; }
    void setSelectedRange(NSRange r);
    std::shared_ptr<UITextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITextViewDelegate> d) { delegate_ = std::move(d); }
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType t) { keyboardType_ = t; }
    UITextAutocapitalizationType autocapitalizationType() const { return autocap_; }
    void setAutocapitalizationType(UITextAutocapitalizationType t) { autocap_ = t; }
    UITextAutocorrectionType autocorrectionType() const { return autocorrect_; }
    void setAutocorrectionType(UITextAutocorrectionType t) { autocorrect_ = t; }
    const std::shared_ptr<UIView> &inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<UIView> v) { inputAccessoryView_ = std::move(v); }
    void scrollRangeToVisible(NSRange range) { lastScrolledRange_ = range; }
    NSRange lastScrolledRange() const { return lastScrolledRange_; }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // The user types at the selection (asking the delegate first).
    bool simulateTyping(const std::string &text);

    std::string consoleText() const override { return text_; }

private:
    std::string text_;
    UIFont font_ = UIFont::systemFontOfSize(12);
    UIColor textColor_ = UIColor::blackColor();
    NSTextAlignment textAlignment_ = NSTextAlignment::Left;
    bool editable_ = true;
    bool selectable_ = true;
    bool editing_ = false;
    NSRange selectedRange_{};
    NSRange lastScrolledRange_{NSNotFound, 0};
    std::weak_ptr<UITextViewDelegate> delegate_;
    UIKeyboardType keyboardType_ = UIKeyboardType::Default;
    UITextAutocapitalizationType autocap_ = UITextAutocapitalizationType::Sentences;
    UITextAutocorrectionType autocorrect_ = UITextAutocorrectionType::Default;
    std::shared_ptr<UIView> inputAccessoryView_;
};
