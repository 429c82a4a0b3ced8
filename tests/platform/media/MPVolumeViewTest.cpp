// The route button follows the device's wireless-route switch, and the
// audio session and system volume keep what they are told.
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MPMusicPlayerController.h"
#include "platform/media/MPVolumeView.h"

#include <gtest/gtest.h>

namespace {

TEST(MPVolumeView, RouteButtonAlphaFollowsTheRouteSwitchAndEachViewIsTold)
{
    // The switch is static and shared by all views, so it is set to a known state before the first
    // one is created.
    MPVolumeView::setWirelessRoutesAvailable(false);
    auto first = MPVolumeView::create(CGRectMake(-1000, -1000, 100, 100));
    auto second = MPVolumeView::create(CGRectMake(0, 0, 32, 32));
    // A view without its slider must still be told of the route change, as the list below expects.
    second->setShowsVolumeSlider(false);
    EXPECT_EQ(first->routeButton()->alpha(), 0);
    ASSERT_EQ(first->subviews().size(), 1u);
    EXPECT_EQ(first->subviews()[0], first->routeButton());

    // Raw pointers serve for comparison only. Stored shared pointers would keep the second view
    // alive after its reset() below.
    std::vector<std::pair<const UIView *, double>> told;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MPVolumeViewWirelessRoutesAvailableDidChangeNotification, [&](const platform::Notification &n) {
            // any_cast matches the exact type, so the notification must carry the view as a
            // pointer to UIView. The alpha is read inside the observer, which shows that the
            // button has changed before the notification arrives.
            auto view = std::any_cast<std::shared_ptr<UIView>>(n.object);
            told.emplace_back(view.get(), static_cast<MPVolumeView *>(view.get())->routeButton()->alpha());
        });
    MPVolumeView::setWirelessRoutesAvailable(true);
    MPVolumeView::setWirelessRoutesAvailable(true); // no change, nothing told
    EXPECT_EQ(told, (std::vector<std::pair<const UIView *, double>>{{first.get(), 1.0}, {second.get(), 1.0}}));
    EXPECT_TRUE(first->areWirelessRoutesAvailable());
    // This view is a temporary and gone after the statement, so it does not appear in the next
    // list.
    EXPECT_EQ(MPVolumeView::create(CGRectZero)->routeButton()->alpha(), 1) << "a new view starts with the switch";

    told.clear();
    second.reset();
    MPVolumeView::setWirelessRoutesAvailable(false);
    EXPECT_EQ(told, (std::vector<std::pair<const UIView *, double>>{{first.get(), 0.0}}));
    // The observer refers to the local list and must be removed before that goes out of scope.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(AVAudioSession, KeepsCategoryAndActivityAndTheSystemVolumeIsClamped)
{
    auto &session = AVAudioSession::sharedInstance();
    EXPECT_TRUE(session.setCategory(AVAudioSessionCategoryPlayback));
    EXPECT_TRUE(session.setActive(true));
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(session.isActive());

    auto music = MPMusicPlayerController::applicationMusicPlayer();
    EXPECT_EQ(music, MPMusicPlayerController::applicationMusicPlayer());
    // Values above 1 read back as 1 and those below 0 as 0. A quarter is exact in a float, so
    // plain equality holds.
    for (auto [set, read] : std::vector<std::pair<float, float>>{{0.25f, 0.25f}, {1.5f, 1.0f}, {-2.0f, 0.0f}}) {
        music->setVolume(set);
        EXPECT_EQ(music->volume(), read);
    }
}

} // namespace
