/*
 * Watches an off-screen route button and turns its alpha into a yes or no about wireless routes.
 * startMonitoring plants the volume view in the key window, subscribes to its route notification
 * and takes a first reading. Later notifications lead to routeButtonChanged, which compares the
 * reading with the stored flag and posts when they differ.
 */
#include "viewer/AirPlayDetector.h"

#include "platform/media/MPVolumeView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"
#include "viewer/AudioPlayerView.h"


std::shared_ptr<AirPlayDetector> AirPlayDetector::defaultDetector()
{
    // Made once (a function-local static is a once-only guard) and never
    // destroyed: at exit the notification centre may already be gone.
    static auto *detector = new std::shared_ptr<AirPlayDetector>(new AirPlayDetector());
    return *detector;
}

AirPlayDetector::~AirPlayDetector()
{
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void AirPlayDetector::startMonitoring()
{
    auto window = UIApplication::sharedApplication().keyWindow();
    if (!window || window->viewWithTag(kVolumeViewTag))
        return;
    // Reset so that the first reading below posts if a route already exists in the new window.
    isAirPlayAvailable_ = false;
    volumeButton_ = MPVolumeView::create(CGRectMake(-1000, -1000, 100, 100));
    volumeButton_->setShowsVolumeSlider(false);
    volumeButton_->setShowsRouteButton(true);
    volumeButton_->setTag(kVolumeViewTag);
    window->addSubview(volumeButton_);
    for (auto &subview : volumeButton_->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(subview))
            airplayButton_ = button;
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    std::weak_ptr<AirPlayDetector> weak = weak_from_this();
    // Kept as a bare address for comparison; the handler never dereferences it.
    MPVolumeView *watched = volumeButton_.get();
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        MPVolumeViewWirelessRoutesAvailableDidChangeNotification, [weak, watched](const platform::Notification &n) {
            // The pointer form of any_cast gives null, not an exception, when the sender is of
            // another type.
            auto view = std::any_cast<std::shared_ptr<UIView>>(&n.object);
            if (auto self = weak.lock(); self && view && view->get() == watched)
                self->routeButtonChanged();
        });
    routeButtonChanged();
}

void AirPlayDetector::routeButtonChanged()
{
    if (!airplayButton_)
        return;
    // Exactly 1.0 counts as available; a half-faded button does not.
    bool available = airplayButton_->alpha() == 1.0;
    if (available == isAirPlayAvailable_)
        return;
    isAirPlayAvailable_ = available;
    platform::NotificationCenter::defaultCenter().postNotification(AirPlayAvailabilityChanged, shared_from_this());
}
