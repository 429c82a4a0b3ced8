// A row of segments, one selected (or none: -1). simulateSelectSegment is
// the user's tap: it selects and sends ValueChanged.
#pragma once

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"

#include <map>

inline constexpr int UISegmentedControlNoSegment = -1;

class UISegmentedControl : public UIControl {
public:
    UISegmentedControl() = default;
    explicit UISegmentedControl(std::vector<std::string> items) : titles_(std::move(items)) {}

    int numberOfSegments() const { return static_cast<int>(titles_.size()); }
    std::string titleForSegmentAtIndex(int index) const;
    void setTitleForSegmentAtIndex(std::string title, int index);
    void insertSegmentWithTitleAtIndexAnimated(std::string title, int index, bool animated);
    void removeSegmentAtIndexAnimated(int index, bool animated);
    void removeAllSegments();
    void setImageForSegmentAtIndex(UIImagePtr image, int index) { images_[index] = std::move(image); }
    int selectedSegmentIndex() const { return selected_; }
    // From code: no action is sent. Out of range selects none.
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool on) { momentary_ = on; }
    void setEnabledForSegmentAtIndex(bool enabled, int index) { disabled_[index] = !enabled; }
    bool isEnabledForSegmentAtIndex(int index) const;
    // Font of the segment titles, by control state.
    void setTitleFontForState(const UIFont &font, unsigned state) { fonts_[state] = font; }
    UIFont titleFontForState(unsigned state) const;

    bool simulateSelectSegment(int index);
    std::string consoleText() const override;

private:
    std::vector<std::string> titles_;
    std::map<int, UIImagePtr> images_;
    std::map<int, bool> disabled_;
    std::map<unsigned, UIFont> fonts_;
    int selected_ = UISegmentedControlNoSegment;
    bool momentary_ = false;
};
