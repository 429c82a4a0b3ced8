/*
 * Shows or hides the route button of every live volume view according to one shared flag. create
 * registers each view in a weak list, and setWirelessRoutesAvailable walks that list to update the
 * buttons and notify. Alpha follows the flag while hidden follows setShowsRouteButton, so the two
 * never overwrite each other.
 */
#include "platform/media/MPVolumeView.h"

#include "platform/foundation/NotificationCenter.h"

#include <vector>

namespace {

bool gRoutesAvailable = false;

std::vector<std::weak_ptr<MPVolumeView>> &liveViews()
{
    static std::vector<std::weak_ptr<MPVolumeView>> views;
    return views;
}

} // namespace

MPVolumeView::MPVolumeView(CGRect frame) : UIView(frame) {}

std::shared_ptr<MPVolumeView> MPVolumeView::create(CGRect frame)
{
    std::shared_ptr<MPVolumeView> view(new MPVolumeView(frame));
    view->routeButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    view->routeButton_->setFrame(CGRectMake(0, 0, 32, 32));
    view->routeButton_->setAlpha(gRoutesAvailable ? 1 : 0);
    view->addSubview(view->routeButton_);
    auto &views = liveViews();
    // Drops entries of destroyed views at each creation, so the list does not grow with every view
    // ever made.
    std::erase_if(views, [](const std::weak_ptr<MPVolumeView> &w) { return w.expired(); });
    views.push_back(view);
    return view;
}

void MPVolumeView::setShowsRouteButton(bool on)
{
    showsRouteButton_ = on;
    routeButton_->setHidden(!on);
}

void MPVolumeView::setRouteButtonImageForState(UIImagePtr image, unsigned state)
{
    routeButton_->setImageForState(std::move(image), state);
}

bool MPVolumeView::areWirelessRoutesAvailable() const
{
    return gRoutesAvailable;
}

void MPVolumeView::setWirelessRoutesAvailable(bool available)
{
    if (available == gRoutesAvailable)
        return;
    gRoutesAvailable = available;
    // Strong references keep the views alive while observers run, and an observer that creates a
    // view changes the list, not this copy.
    std::vector<std::shared_ptr<MPVolumeView>> views;
    for (auto &weak : liveViews())
        if (auto view = weak.lock())
            views.push_back(view);
    for (auto &view : views)
        view->routeButton_->setAlpha(available ? 1 : 0);
    // A separate loop, so every button is updated before the first observer runs.
    for (auto &view : views)
        platform::NotificationCenter::defaultCenter().postNotification(
            MPVolumeViewWirelessRoutesAvailableDidChangeNotification, std::shared_ptr<UIView>(view));
}

bool MPVolumeView::wirelessRoutesAvailable()
{
    return gRoutesAvailable;
}

std::string MPVolumeView::consoleText() const
{
    return showsRouteButton_ && gRoutesAvailable ? "[AirPlay]" : "";
}
