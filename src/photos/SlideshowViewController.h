// SlideshowViewController: the full-screen slideshow of the gallery's
// images: one image after another on a repeating timer, cross-faded, in
// order or shuffled (local images only), once or repeated, with the chosen
// music playing meanwhile. A single tap ends it; so does the end of the
// list without repeat. A new controller is made for every slideshow.
//
// How the viewer pane drives it: init, setDelegate, setFiles (the gallery's
// entries), setCurrentIndex (the gallery's page), setPlayFromRemoteServer;
// it answers stopSlideshow to the delegate when it ends.
//
// Settings read: "Slideshow Interval" at view load (value + 1 seconds; 4 s
// when absent), "Slideshow Repeat" and "Slideshow Shuffle" at each step,
// "Slideshow Enable Music" and "Slideshow Musics" when the view appears.
//
// Threads: main thread (timer, animations, touches), except the music
// query, which runs on the default-priority global queue and hands the
// player its queue on the main queue. currentIndex and
// playFromRemoteServer are atomics.
#pragma once

#include "platform/dispatch/NSTimer.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIViewController.h"
#include "remote/WrapperPorxy.h"
#include "util/KQMetadata.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class SlideshowViewController;
class SlideshowMusic;

class SlideshowViewControllerDelegate {
public:
    virtual ~SlideshowViewControllerDelegate() = default;
    virtual void stopSlideshow(SlideshowViewController &controller) = 0;
};

class SlideshowViewController : public UIViewController {
public:
    // Seconds of the cross-fade between two slides.
    static constexpr double kFadeSeconds = 1.5;

    SlideshowViewController();

    std::shared_ptr<SlideshowViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<SlideshowViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    const KQMetadataList &files() const { return files_; }
    void setFiles(KQMetadataList files) { files_ = std::move(files); }
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int index) { currentIndex_ = index; }
    bool playFromRemoteServer() const { return playFromRemoteServer_; }
    void setPlayFromRemoteServer(bool remote) { playFromRemoteServer_ = remote; }
    bool isStopped() const { return stopSlideshow_; }
    // While it runs it lies over everything and takes every touch.
    bool coversScreen() const override { return !stopSlideshow_; }
    const std::shared_ptr<UIImageView> &slideImgView() const { return slideImgView_; }
    const platform::NSTimerPtr &slideTimer() const { return slideTimer_; }
    const KQMetadataList &shuffleFiles() const { return shuffleFiles_; }
    // The entry whose image is on screen now, or none.
    const KQMetadataPtr &shownEntry() const { return shownEntry_; }
    // Draws a shuffle index: a random number taken modulo the count; tests
    // give a seeded source.
    void setRandomSource(std::function<uint32_t()> random) { random_ = std::move(random); }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void touchesEndedWithEvent(const UITouchSet &touches, const UIEvent &event) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }

    // The next entry to show, or none (not available yet, or the end).
    KQMetadataPtr nextMetadata();
    bool isAvailable(const KQMetadataPtr &entry) const;
    UIImagePtr getImageByMetadata(const KQMetadataPtr &entry) const;
    void transitSlide();
    void playMusic();
    void stopMusic();
    void stopSlideshow();

private:
    std::atomic<bool> stopSlideshow_{false};
    std::shared_ptr<WrapperPorxy> wrapperProxy_;
    std::atomic<bool> playFromRemoteServer_{false};
    std::weak_ptr<SlideshowViewControllerDelegate> delegate_;
    KQMetadataList files_;
    std::shared_ptr<UIImageView> slideImgView_;
    std::atomic<int> currentIndex_{0};
    platform::NSTimerPtr slideTimer_;
    KQMetadataList shuffleFiles_;
    std::shared_ptr<SlideshowMusic> musicPlayer_;
    std::function<uint32_t()> random_;
    KQMetadataPtr shownEntry_;
};

using SlideshowViewControllerPtr = std::shared_ptr<SlideshowViewController>;
