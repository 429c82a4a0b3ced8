// The system volume and route view in place of the platform's. It holds a
// route button (a UIButton subview) whose alpha is 1 while a wireless route
// exists and 0 otherwise, as the platform's does; the volume slider is not
// modelled beyond its shown flag.
//
// Whether a wireless route exists is one device-wide switch
// (setWirelessRoutesAvailable, for tests and the console). Changing it sets
// every route button's alpha and then posts
// MPVolumeViewWirelessRoutesAvailableDidChangeNotification once per view,
// with the view as object, on the calling thread.
//
// Threads: main thread only.
#pragma once

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIView.h"

#include <memory>

inline constexpr const char *MPVolumeViewWirelessRoutesAvailableDidChangeNotification =
    "MPVolumeViewWirelessRoutesAvailableDidChangeNotification";

class MPVolumeView : public UIView {
public:
    static std::shared_ptr<MPVolumeView> create(CGRect frame);

    bool showsVolumeSlider() const { return showsVolumeSlider_; }
    void setShowsVolumeSlider(bool on) { showsVolumeSlider_ = on; }
    bool showsRouteButton() const { return showsRouteButton_; }
    void setShowsRouteButton(bool on);
    void setRouteButtonImageForState(UIImagePtr image, unsigned state);
    std::shared_ptr<UIButton> routeButton() const { return routeButton_; }
    bool areWirelessRoutesAvailable() const;

    static void setWirelessRoutesAvailable(bool available);
    static bool wirelessRoutesAvailable();

    std::string consoleText() const override;

private:
    explicit MPVolumeView(CGRect frame);
    bool showsVolumeSlider_ = true;
    bool showsRouteButton_ = true;
    std::shared_ptr<UIButton> routeButton_;
};
