// A search bar: a text field and a "Cancel" button side by side, with a
// delegate told of each change. The field and the button are real subviews,
// so the console types into the field ("type 1 rep") and taps the button
// ("tap Cancel") like any other; the keyboard's search key is the field's
// return key.
//
// Create with UISearchBar::make (the parts need the bar's shared pointer).
// Main thread only.
#pragma once

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"

enum class UISearchBarStyle { Default, Prominent, Minimal };
enum class UITextSpellCheckingType { Default, No, Yes };

class UISearchBar;

class UISearchBarDelegate {
public:
    virtual ~UISearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(UISearchBar &searchBar) { return true; }
    virtual void searchBarTextDidBeginEditing(UISearchBar &searchBar) {}
    virtual bool searchBarShouldEndEditing(UISearchBar &searchBar) { return true; }
    virtual void searchBarTextDidEndEditing(UISearchBar &searchBar) {}
    // After every change the user makes to the text (each keystroke).
    virtual void searchBarTextDidChange(UISearchBar &searchBar, const std::string &searchText) {}
    virtual bool searchBarShouldChangeTextInRangeReplacementText(UISearchBar &searchBar, NSRange range,
                                                                 const std::string &text)
    {
        return true;
    }
    // The keyboard's search key.
    virtual void searchBarSearchButtonClicked(UISearchBar &searchBar) {}
    virtual void searchBarCancelButtonClicked(UISearchBar &searchBar) {}
};

class UISearchBar : public UIView {
public:
    static std::shared_ptr<UISearchBar> make(CGRect frame = CGRectMake(0, 0, 320, 44));
    explicit UISearchBar(CGRect frame) : UIView(frame) {}

    // Setting the text from code tells the delegate nothing.
    const std::string &text() const { return field_->text(); }
    void setText(std::string text) { field_->setText(std::move(text)); }
    const std::string &placeholder() const { return field_->placeholder(); }
    void setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }
    std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UISearchBarDelegate> d) { delegate_ = std::move(d); }

    bool showsCancelButton() const { return !cancelButton_->isHidden(); }
    void setShowsCancelButton(bool on) { cancelButton_->setHidden(!on); }
    void setShowsCancelButtonAnimated(bool on, bool animated) { setShowsCancelButton(on); }

    UISearchBarStyle searchBarStyle() const { return searchBarStyle_; }
    void setSearchBarStyle(UISearchBarStyle s) { searchBarStyle_ = s; }
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle s) { barStyle_ = s; }
    UITextAutocapitalizationType autocapitalizationType() const { return field_->autocapitalizationType(); }
    void setAutocapitalizationType(UITextAutocapitalizationType t) { field_->setAutocapitalizationType(t); }
    UITextAutocorrectionType autocorrectionType() const { return field_->autocorrectionType(); }
    void setAutocorrectionType(UITextAutocorrectionType t) { field_->setAutocorrectionType(t); }
    UITextSpellCheckingType spellCheckingType() const { return spellChecking_; }
    void setSpellCheckingType(UITextSpellCheckingType t) { spellChecking_ = t; }

    // The keyboard focus is the field's.
    bool canBecomeFirstResponder() const override { return field_->canBecomeFirstResponder(); }
    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }
    bool isEditing() const { return field_->isEditing(); }

    const std::shared_ptr<UITextField> &textField() const { return field_; }
    const std::shared_ptr<UIButton> &cancelButton() const { return cancelButton_; }

    void setFrame(CGRect frame) override;

private:
    class FieldDelegate;
    void layoutParts();

    std::shared_ptr<UITextField> field_;
    std::shared_ptr<UIButton> cancelButton_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::weak_ptr<UISearchBarDelegate> delegate_;
    UISearchBarStyle searchBarStyle_ = UISearchBarStyle::Default;
    UIBarStyle barStyle_ = UIBarStyle::Default;
    UITextSpellCheckingType spellChecking_ = UITextSpellCheckingType::Default;
};
