/*
 * Lends the shared audio player view to a screen for one showing. installInBrowsers registers a
 * question (is it playing?) and a maker that hands the held view to a new screen. viewWillAppear
 * then hosts the view and starts its timer; viewWillDisappear undoes both and drops the reference.
 */
#include "viewer/NowPlayingViewController.h"

#include "app/PopoverContentSize.h"
#include "browser/NowPlayingItem.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/AudioPlayerView.h"

std::shared_ptr<NowPlayingViewController> NowPlayingViewController::init()
{
    std::shared_ptr<NowPlayingViewController> screen(new NowPlayingViewController());
    screen->setTitle("Now Playing");
    applyPopoverContentSize(*screen, CGSizeMake(320, 600));
    screen->setWantsFullScreenLayout(true);
    return screen;
}

void NowPlayingViewController::installInBrowsers()
{
    NowPlayingItem::install([] { return AudioNowPlaying::sharedAudioNowPlaying().playing(); },
                            []() -> UIViewControllerPtr {
                                // No screen once nothing is held: it would be empty.
                                auto music = AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView();
                                // Asked anew at each opening, since starting a movie empties the
                                // holder.
                                if (!music)
                                    return nullptr;
                                auto screen = init();
                                screen->setAudioPlayerView(music);
                                return screen;
                            });
}

void NowPlayingViewController::loadView()
{
    auto view = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->setBackgroundColor(UIColor::scrollViewTexturedBackgroundColor());
    setView(view);
}

void NowPlayingViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) {
        navigation->setToolbarHidden(true);
        navigation->navigationBar()->setTranslucent(false);
    }
    // Also the case when the same screen appears a second time: viewWillDisappear has let the view
    // go, and only setAudioPlayerView brings one back.
    if (!audioPlayerView_)
        return;
    audioPlayerView_->setFrame(view()->bounds());
    // Cuts the tie to the former delegate, so it is no longer told of pages or files while the
    // view is shown here.
    audioPlayerView_->setPageDelegate({});
    view()->addSubview(audioPlayerView_);
    audioPlayerView_->startTimer();
}

void NowPlayingViewController::viewWillDisappear(bool animated)
{
    UIViewController::viewWillDisappear(animated);
    if (!audioPlayerView_)
        return;
    // The timer stops before the view leaves the screen. Nothing here calls stop() on the player
    // or empties the holder; only this screen's own reference goes.
    audioPlayerView_->stopTimer();
    audioPlayerView_->removeFromSuperview();
    audioPlayerView_.reset();
}
