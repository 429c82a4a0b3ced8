// NowPlayingViewController: the "Now Playing" screen, which shows the shared
// audio player view again (pushed by the browsers, in a popover on the iPad).
// The screen re-hosts the view while it shows and lets it go when it goes.
//
// Threads: main thread only.
#pragma once

#include "platform/uikit/UIViewController.h"

#include <memory>

class AudioPlayerView;

class NowPlayingViewController : public UIViewController {
public:
    static std::shared_ptr<NowPlayingViewController> init();
    // Lets the browsers' now-playing item ask whether the shared player
    // (AudioNowPlaying) plays and open this screen on its view.
    static void installInBrowsers();

    void setAudioPlayerView(std::shared_ptr<AudioPlayerView> view) { audioPlayerView_ = std::move(view); }
    const std::shared_ptr<AudioPlayerView> &audioPlayerView() const { return audioPlayerView_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    NowPlayingViewController() = default;
    std::shared_ptr<AudioPlayerView> audioPlayerView_;
};
