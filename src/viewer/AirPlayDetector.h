// AirPlayDetector: tells the audio player whether a wireless route exists,
// by keeping an MPVolumeView (tag -1001) off screen in the key window and
// watching its route button's alpha. A change of availability posts
// AirPlayAvailabilityChanged with the detector as object.
//
// Threads: main thread only; the one detector is made once.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIButton.h"

#include <memory>

class MPVolumeView;

class AirPlayDetector : public std::enable_shared_from_this<AirPlayDetector> {
public:
    static constexpr int kVolumeViewTag = -1001;

    static std::shared_ptr<AirPlayDetector> defaultDetector();
    ~AirPlayDetector();

    // Does nothing when the key window already holds the volume view (or
    // there is no key window yet).
    void startMonitoring();
    bool isAirPlayAvailable() const { return isAirPlayAvailable_; }

private:
    AirPlayDetector() = default;
    void routeButtonChanged();

    std::shared_ptr<MPVolumeView> volumeButton_;
    std::shared_ptr<UIButton> airplayButton_;
    bool isAirPlayAvailable_ = false;
    platform::ObserverToken observer_ = 0;
};
