// An on/off switch. simulateToggle flips it and sends ValueChanged.
#pragma once

#include "platform/uikit/UIControl.h"

class UISwitch : public UIControl {
public:
    using UIControl::UIControl;
    bool isOn() const { return on_; }
    void setOn(bool on) { on_ = on; }
    void setOnAnimated(bool on, bool animated) { on_ = on; }
    bool simulateToggle();
    bool simulateTap() override { return simulateToggle(); }
    std::string consoleText() const override { return on_ ? "[on]" : "[off]"; }

private:
    bool on_ = false;
};
