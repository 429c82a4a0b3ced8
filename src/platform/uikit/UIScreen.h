// The device's screen: 320 x 568 points on the iPhone, 768 x 1024 on the
// iPad, scale 2. bounds() is the portrait size (as the platform's from
// iOS 7 on); the application frame leaves out the status bar.
#pragma once

#include "platform/uikit/Geometry.h"

#include <memory>

class UIScreen {
public:
    static UIScreen &mainScreen();

    CGRect bounds() const;
    // The bounds less the 20-point status bar when it shows, turned to the
    // interface orientation.
    CGRect applicationFrame() const;
    double scale() const { return 2; }
};
