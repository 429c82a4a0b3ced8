// TextReaderView: the plain text view of the viewers and the log screen.
// While it is alive it follows the keyboard: when the keyboard has shown,
// its bottom content and scroll-indicator insets grow by the keyboard's
// height (its width in landscape before system 8, where the frame is in
// portrait screen coordinates) and a view no taller than the keyboard
// scrolls its content up; when the keyboard is about to hide, both insets
// return to zero. Its input accessory is a 40-point bar with "Save" on the
// right (runs saveButtonAction) and a keyboard button on the left (gives up
// first responder).
//
// Made with make(): the observers need the view's own weak reference. The
// observers die with the view. Main thread only.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextView.h"

#include <functional>
#include <memory>

class TextReaderView : public UITextView {
    struct Key {};

public:
    static constexpr CGFloat kAccessoryHeight = 40;

    static std::shared_ptr<TextReaderView> make(CGRect frame);
    TextReaderView(Key, CGRect frame);
    ~TextReaderView() override;

    const std::function<void()> &saveButtonAction() const { return saveButtonAction_; }
    void setSaveButtonAction(std::function<void()> action) { saveButtonAction_ = std::move(action); }

    // Runs saveButtonAction when one is set.
    void save();
    // Gives up first-responder status (the keyboard closes).
    void dissmissKeyboard();

    // The bar's two buttons.
    const std::shared_ptr<UIButton> &saveButton() const { return saveButton_; }
    const std::shared_ptr<UIButton> &dismissButton() const { return dismissButton_; }

    void keyboardDidShow(const platform::Notification &notification);
    void keyboardWillHide(const platform::Notification &notification);

private:
    void setUp();

    std::function<void()> saveButtonAction_;
    std::shared_ptr<UIButton> saveButton_;
    std::shared_ptr<UIButton> dismissButton_;
    std::shared_ptr<int> observerOwner_ = std::make_shared<int>(0);
};
