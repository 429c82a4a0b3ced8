// A slider between a minimum and a maximum. simulateSlide sets the value
// (clamped) and sends ValueChanged; simulateSlideTo is a whole finger:
// TouchDown, the value as in simulateSlide, TouchUpInside.
#pragma once

#include "platform/uikit/UIControl.h"

class UISlider : public UIControl {
public:
    using UIControl::UIControl;
    float value() const { return value_; }
    void setValue(float v);
    void setValueAnimated(float v, bool animated) { setValue(v); }
    float minimumValue() const { return min_; }
    void setMinimumValue(float v) { min_ = v; }
    float maximumValue() const { return max_; }
    void setMaximumValue(float v) { max_ = v; }
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }
    bool simulateSlide(float value);
    bool takesSlide() const override { return enabled_ && isVisibleInTree(); }
    bool simulateSlideTo(double value) override;
    std::string consoleText() const override;

private:
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
};
