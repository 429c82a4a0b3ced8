// A one-line text field with its delegate.
//
// simulateTyping is the user's keyboard: it begins editing (asking the
// delegate), then offers each character to
// textFieldShouldChangeCharactersInRangeReplacementString and applies the
// ones allowed, sending EditingChanged after each. The text stays readable
// after the field leaves the screen.
#pragma once

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"

enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };
enum class UIKeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class UITextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class UITextAutocorrectionType { Default, No, Yes };
enum class UITextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField &textField) { return true; }
    virtual void textFieldDidBeginEditing(UITextField &textField) {}
    virtual bool textFieldShouldEndEditing(UITextField &textField) { return true; }
    virtual void textFieldDidEndEditing(UITextField &textField) {}
    // range is in UTF-16 units of the current text, as the platform counts.
    virtual bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField &textField, NSRange range,
                                                                         const std::string &string)
    {
        return true;
    }
    virtual bool textFieldShouldClear(UITextField &textField) { return true; }
    virtual bool textFieldShouldReturn(UITextField &textField) { return true; }
};

class UITextField : public UIControl {
public:
    using UIControl::UIControl;

    const std::string &text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::string &placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool on) { secure_ = on; }
    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITextFieldDelegate> d) { delegate_ = std::move(d); }
    const UIFont &font() const { return font_; }
    void setFont(const UIFont &f) { font_ = f; }
    const UIColor &textColor() const { return textColor_; }
    void setTextColor(const UIColor &c) { textColor_ = c; }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment a) { textAlignment_ = a; }
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle s) { borderStyle_ = s; }
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType t) { keyboardType_ = t; }
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType t) { returnKeyType_ = t; }
    UITextAutocapitalizationType autocapitalizationType() const { return autocap_; }
    void setAutocapitalizationType(UITextAutocapitalizationType t) { autocap_ = t; }
    UITextAutocorrectionType autocorrectionType() const { return autocorrect_; }
    void setAutocorrectionType(UITextAutocorrectionType t) { autocorrect_ = t; }
    UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(UITextFieldViewMode m) { clearButtonMode_ = m; }
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool on) { clearsOnBeginEditing_ = on; }
    const std::shared_ptr<UIView> &leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<UIView> v) { leftView_ = std::move(v); }
    const std::shared_ptr<UIView> &inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<UIView> v) { inputAccessoryView_ = std::move(v); }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return enabled_; }
    // Begins editing when the delegate allows it.
    bool becomeFirstResponder() override;
    // Ends editing when the delegate allows it.
    bool resignFirstResponder() override;

    // --- The user's keyboard. Each answers whether anything was taken.
    bool simulateTyping(const std::string &text);
    // Replaces the whole text, as a paste over a selection of everything.
    bool simulateReplaceAll(const std::string &text);
    bool simulateBackspace();
    // The return key: asks textFieldShouldReturn, then sends
    // EditingDidEndOnExit actions.
    bool simulateReturn();
    bool simulateTap() override { return becomeFirstResponder(); }

    std::string consoleText() const override;

private:
    bool offerChange(NSRange range, const std::string &replacement);

    std::string text_;
    std::string placeholder_;
    bool secure_ = false;
    std::weak_ptr<UITextFieldDelegate> delegate_;
    UIFont font_ = UIFont::systemFontOfSize(17);
    UIColor textColor_ = UIColor::blackColor();
    NSTextAlignment textAlignment_ = NSTextAlignment::Left;
    UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
    UIKeyboardType keyboardType_ = UIKeyboardType::Default;
    UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
    UITextAutocapitalizationType autocap_ = UITextAutocapitalizationType::Sentences;
    UITextAutocorrectionType autocorrect_ = UITextAutocorrectionType::Default;
    UITextFieldViewMode clearButtonMode_ = UITextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    std::shared_ptr<UIView> leftView_;
    std::shared_ptr<UIView> inputAccessoryView_;
    bool editing_ = false;
};

// Counts UTF-16 code units in UTF-8 text, as the platform measures ranges.
std::size_t utf16Length(const std::string &utf8);
// The byte offset in UTF-8 text of a UTF-16 unit position (clamped to the end).
std::size_t utf8OffsetOfUtf16Position(const std::string &utf8, std::size_t position);
// The text with the UTF-16 range replaced: what a field will hold once a
// change its delegate is offered is applied.
std::string stringByReplacingCharactersInRange(const std::string &utf8, NSRange range, const std::string &replacement);
