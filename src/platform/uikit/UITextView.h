// A multi-line text view on the text stack: a text storage (the text and
// its colours), a layout manager and a text container, either its own or the
// ones of a container it is given. Positions are UTF-16 units, as the
// platform counts them.
//
// The user's keyboard: simulateTyping and simulateBackspace ask the
// delegate first, edit the storage, put the caret after the edit, scroll the
// caret into view through setContentOffset and send textViewDidChange.
// replaceRangeWithText is the text-input replacement that code uses: no
// question to the delegate, caret after the new text, textViewDidChange.
// setText replaces the whole text and its colours without telling the
// delegate. There is no undo.
//
// Becoming first responder brings the keyboard up (see UIKeyboard.h);
// resigning lets it go. Content size follows the layout. Main thread only.
#pragma once

#include "platform/uikit/NSLayoutManager.h"
#include "platform/uikit/NSTextContainer.h"
#include "platform/uikit/NSTextStorage.h"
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
    UITextView() : UITextView(CGRectZero) {}
    explicit UITextView(CGRect frame);
    // Lays its text out in the given container (and the layout manager and
    // storage it belongs to; missing ones are made).
    UITextView(CGRect frame, std::shared_ptr<NSTextContainer> container);
    // A view that goes with a text of kLargeTextUnits or more lets go of its
    // text, layout and container as a large model (LargeMemory.h): they are
    // freed off the main thread and the freed memory is given back, so
    // leaving a large text neither holds the loop nor keeps its memory.
    ~UITextView() override;
    static constexpr std::size_t kLargeTextUnits = std::size_t(1) << 20;

    // The whole text as UTF-8, copied.
    std::string text() const { return textStorage_->utf8String(); }
    // Replaces the text and its colours; the delegate is not told.
    void setText(std::string text);
    // The same with the text as UTF-16 units, taken over by the storage.
    virtual void setTextUnits(std::u16string units);
    const UIFont &font() const { return layoutManager_->font(); }
    void setFont(const UIFont &f) { layoutManager_->setFont(f); }
    const UIColor &textColor() const { return textColor_; }
    void setTextColor(const UIColor &c) { textColor_ = c; }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment a) { textAlignment_ = a; }
    bool isEditable() const { return editable_; }
    // Turned off while editing, the view gives up the keyboard.
    void setEditable(bool on);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }
    NSRange selectedRange() const { return selectedRange_; }
    // Each end of the range goes to the nearest boundary between characters
    // as the user sees them (never between the halves of an emoji, a letter
    // and its mark, CR and LF): the caret never sits inside a character.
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

    // --- The text stack.
    const std::shared_ptr<NSTextStorage> &textStorage() const { return textStorage_; }
    const std::shared_ptr<NSLayoutManager> &layoutManager() const { return layoutManager_; }
    const std::shared_ptr<NSTextContainer> &textContainer() const { return textContainer_; }
    // Space between the view's edges and the container (8 points above and
    // below by default).
    UIEdgeInsets textContainerInset() const { return textContainerInset_; }
    void setTextContainerInset(UIEdgeInsets inset);
    UIEdgeInsets scrollIndicatorInsets() const { return scrollIndicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets i) { scrollIndicatorInsets_ = i; }
    void setFrame(CGRect frame) override;

    // --- Geometry of text positions, in the view's content coordinates.
    CGRect caretRectForPosition(std::size_t position) const;
    // The part of the range on its first line fragment.
    CGRect firstRectForRange(NSRange range) const;
    // The range of characters on the line fragments now visible.
    NSRange visibleCharacterRange() const;

    // Text-input replacement: no question to the delegate; the caret goes
    // after the new text; textViewDidChange follows.
    void replaceRangeWithText(NSRange range, const std::string &text);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // The user types at the selection (asking the delegate first).
    bool simulateTyping(const std::string &text);
    // The user deletes the selection, or the character before the caret.
    bool simulateBackspace();

    // The visible line fragments, then a status line with the caret's line
    // and column, the number of lines and, when there are any, the number of
    // marked (background-coloured) stretches on screen: "(caret 1:1, 3
    // lines, 2 marked)". Its cost follows the screen, not the text: while a
    // long text is still being laid out, the count reads "about N lines".
    std::string consoleText() const override;

private:
    // The units around a position whose character boundaries are those of
    // the whole text: from a boundary that holds whatever comes before it,
    // one character back at least, to the next such boundary.
    NSRange characterContext(std::size_t position) const;
    std::size_t characterBoundaryNear(std::size_t position) const;
    NSRange onCharacterBoundaries(NSRange r) const;
    void attach();
    void updateContentSize();
    void scrollCaretIntoView();
    bool userEdit(NSRange range, const std::string &text);

    std::shared_ptr<NSTextStorage> textStorage_;
    std::shared_ptr<NSLayoutManager> layoutManager_;
    std::shared_ptr<NSTextContainer> textContainer_;
    bool ownsContainer_ = false;
    std::shared_ptr<int> layoutToken_ = std::make_shared<int>(0);
    UIEdgeInsets textContainerInset_{8, 0, 8, 0};
    UIEdgeInsets scrollIndicatorInsets_{};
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
