// The progress overlay: a rounded box with a spinner and a label that
// screens put over their content while slow work runs. show and hide flip
// its visibility (animations finish at once); a hidden overlay tells its
// delegate (hudWasHidden). Main thread only.
#pragma once

#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UIView.h"

class UIProgressHUD;

class UIProgressHUDDelegate {
public:
    virtual ~UIProgressHUDDelegate() = default;
    virtual void hudWasHidden(UIProgressHUD &hud) {}
};

class UIProgressHUD : public UIView {
public:
    // Frame zero: the overlay sizes itself to its label when shown.
    UIProgressHUD();

    const std::string &labelText() const { return labelText_; }
    void setLabelText(std::string t) { labelText_ = std::move(t); }
    const std::string &detailsLabelText() const { return detailsLabelText_; }
    void setDetailsLabelText(std::string t) { detailsLabelText_ = std::move(t); }
    std::shared_ptr<UIProgressHUDDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIProgressHUDDelegate> d) { delegate_ = std::move(d); }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool on) { removeOnHide_ = on; }

    void show(bool animated);
    void hide(bool animated);
    bool isShown() const { return shown_; }

    std::string consoleText() const override { return shown_ ? "(" + labelText_ + ")" : ""; }

private:
    std::string labelText_;
    std::string detailsLabelText_;
    std::weak_ptr<UIProgressHUDDelegate> delegate_;
    bool removeOnHide_ = false;
    bool shown_ = false;
};
