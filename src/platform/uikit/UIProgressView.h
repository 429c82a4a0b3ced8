// A progress bar (0..1) and a spinning activity indicator.
#pragma once

#include "platform/uikit/UIView.h"

enum class UIProgressViewStyle { Default, Bar };

class UIProgressView : public UIView {
public:
    UIProgressView() : UIView(CGRectMake(0, 0, 150, 9)) {}
    explicit UIProgressView(UIProgressViewStyle style) : UIView(CGRectMake(0, 0, 150, 9)), style_(style) {}
    using UIView::UIView;

    UIProgressViewStyle progressViewStyle() const { return style_; }
    // Stores the style only; the frame set at construction stays as it is.
    void setProgressViewStyle(UIProgressViewStyle s) { style_ = s; }
    float progress() const { return progress_; }
    // Clamped to 0..1.
    void setProgress(float p);
    // The animated flag is ignored: the value changes at once and is clamped by setProgress.
    void setProgressAnimated(float p, bool animated) { setProgress(p); }
    std::string consoleText() const override;

private:
    // Initialised here so that bars built through the inherited UIView constructors also start
    // with a defined style.
    UIProgressViewStyle style_ = UIProgressViewStyle::Default;
    float progress_ = 0;
};

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    // Stores the flag only, so changing it on an indicator that has already stopped does not by
    // itself show or hide it.
    void setHidesWhenStopped(bool on) { hidesWhenStopped_ = on; }
    // Depends on the animating flag alone; a stopped indicator prints nothing whatever
    // hidesWhenStopped_ says.
    std::string consoleText() const override { return animating_ ? "(busy)" : ""; }

private:
    UIActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};
