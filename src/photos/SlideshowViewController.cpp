/*
 * Runs the slideshow: viewDidAppear and a repeating timer call transitSlide, which takes an entry
 * from nextMetadata, decodes it at display size and fades it in over the previous slide.
 * nextMetadata walks files_ by index or draws from shuffleFiles_, and ends the show when the
 * entries run out without repeat. Songs are looked up on a background queue and started on the
 * main one. Every ending goes through stopSlideshow, whose flag stopSlideshow_ is tested by the
 * timer step, the fade's completion and the music start before they act.
 */
#include "photos/SlideshowViewController.h"

#include "photos/SlideshowMusic.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouch.h"
#include "util/AppPreference.h"
#include "util/ui/UIImage+Resize.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace dispatch = platform::dispatch;

namespace {

// The engine is seeded once and shared, so the lock keeps concurrent draws from corrupting its
// state.
uint32_t systemRandom()
{
    static std::mutex mutex;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard lock(mutex);
    return static_cast<uint32_t>(engine());
}

// Draws nothing; on the console it names the slide on screen
// ("slideshow: <name> (<n> of <count>)"), so a person at the console sees
// the slideshow run and can tap it to end it.
class SlideCaptionView : public UIView {
public:
    SlideCaptionView(CGRect frame, std::weak_ptr<SlideshowViewController> controller)
        : UIView(frame), controller_(std::move(controller))
    {
    }
    std::string consoleText() const override
    {
        auto controller = controller_.lock();
        if (!controller || controller->isStopped()) return {};
        const auto &entry = controller->shownEntry();
        if (!entry) return "slideshow: (loading)";
        const auto &files = controller->files();
        const auto at = std::find(files.begin(), files.end(), entry);
        return "slideshow: " + entry->name + " (" + std::to_string(at - files.begin() + 1) + " of " +
               std::to_string(files.size()) + ")";
    }

private:
    // Weak because the controller owns the view tree this caption sits in.
    std::weak_ptr<SlideshowViewController> controller_;
};

} // namespace

// The player is fetched once here, so the one that starts the music is also the one stopped later,
// even if another is installed in between.
SlideshowViewController::SlideshowViewController()
    : wrapperProxy_(WrapperPorxy::initWithServerInfo(nullptr)), musicPlayer_(SlideshowMusic::installed()),
      random_(systemRandom)
{
}

void SlideshowViewController::loadView()
{
    auto view = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    view->setBackgroundColor(UIColor::blackColor());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(view);
    auto caption = std::make_shared<SlideCaptionView>(view->bounds(), weakAs<SlideshowViewController>());
    caption->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    caption->setBackgroundColor(UIColor::clearColor());
    view->addSubview(caption);

    auto pref = AppPreference::sharedAppPreference();
    double seconds = 4;
    // The stored time is rounded to whole seconds and one is added: 3 gives floor(4.5) = 4, and 10
    // gives 11. The default of 4 equals a stored 3.
    if (pref->valueForKey(kPrefSlideshowInterval))
        seconds = std::floor(pref->doubleForKey(kPrefSlideshowInterval) + 1.5);
    std::weak_ptr<SlideshowViewController> weak = sharedAs<SlideshowViewController>();
    // The timer repeats until it is invalidated, so its block holds the screen weakly and does not
    // keep it alive.
    slideTimer_ = platform::NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(seconds, true, [weak](platform::NSTimer &) {
        if (auto self = weak.lock())
            self->transitSlide();
    });
}

void SlideshowViewController::viewDidAppear(bool)
{
    // Shuffle draws from this copy and removes what it has shown, while files_ keeps the full
    // order for refilling and for position lookups.
    shuffleFiles_ = files_;
    playMusic();
    // Shows the first slide at once instead of after a full timer interval.
    transitSlide();
}

void SlideshowViewController::touchesEndedWithEvent(const UITouchSet &touches, const UIEvent &)
{
    for (const auto &touch : touches)
        if (touch && touch->tapCount() == 1) {
            stopSlideshow();
            return;
        }
}

// Chooses the next entry and moves the position past it. Null means either that the show has just
// been stopped or that the chosen entry is not available at the moment; transitSlide then leaves
// the current slide up.
KQMetadataPtr SlideshowViewController::nextMetadata()
{
    auto pref = AppPreference::sharedAppPreference();
    const bool repeat = pref->boolForKey(kPrefSlideshowRepeat);
    const bool shuffle = !playFromRemoteServer_ && pref->boolForKey(kPrefSlideshowShuffle);
    KQMetadataPtr entry;
    size_t index = 0;
    if (shuffle) {
        if (shuffleFiles_.empty() && repeat)
            shuffleFiles_ = files_;
        if (shuffleFiles_.empty()) {
            stopSlideshow();
            return nullptr;
        }
        // The last entry of the remaining list is drawn only when it is the
        // only one left.
        if (shuffleFiles_.size() >= 2)
            index = random_() % static_cast<uint32_t>(shuffleFiles_.size() - 1);
        entry = shuffleFiles_[index];
    } else {
        // With three files, index 3 wraps to 0 when repeat is on; otherwise the test below stops
        // the show one tick after the last slide. An empty list stops in both cases, as 0 is
        // already its size.
        if (currentIndex_ >= static_cast<int>(files_.size()) && repeat)
            currentIndex_ = 0;
        if (currentIndex_ >= static_cast<int>(files_.size()) || currentIndex_ < 0) {
            stopSlideshow();
            return nullptr;
        }
        index = static_cast<size_t>(currentIndex_.load());
        entry = files_[index];
    }
    // Nothing has been advanced yet, so in list order the same entry is tried again at the next
    // tick, which gives a remote image time to reach the cache. Shuffle makes a new draw instead.
    if (!isAvailable(entry))
        return nullptr;
    if (shuffle) {
        auto at = std::find(files_.begin(), files_.end(), entry);
        // Keeps the list position in step with the draw, so switching shuffle off continues after
        // the entry just shown. Erasing it from the remaining list prevents a second showing in
        // the same round.
        currentIndex_ = static_cast<int>(at - files_.begin());
        shuffleFiles_.erase(shuffleFiles_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    currentIndex_ += 1;
    return entry;
}

bool SlideshowViewController::isAvailable(const KQMetadataPtr &entry) const
{
    if (!entry)
        return false;
    // A remote entry counts only once it is in the cache; no download is started from here.
    if (playFromRemoteServer_)
        return wrapperProxy_ && wrapperProxy_->existsInCacheForMetadata(entry);
    return platform::fs::isRegularFile(entry->path, true);
}

UIImagePtr SlideshowViewController::getImageByMetadata(const KQMetadataPtr &entry) const
{
    // A local image the gallery has not opened yet has no localPath; its
    // own path is where it is.
    std::string file = entry->localPath;
    if (file.empty() && !playFromRemoteServer_)
        file = entry->path;
    if (file.empty())
        return nullptr;
    // The limit is in pixels: at scale 2 it is 2048 on the iPad and 1280 elsewhere.
    const int maxSize = static_cast<int>(UIScreen::mainScreen().scale() * (isPadIdiom() ? 1024 : 640));
    UIImagePtr image;
    platform::FileCoordinator().coordinateReadingItemAtURL(
        file, 0, [&](const std::string &path) { image = resizeImageFromFileWithMaxSize(path, maxSize); });
    return image;
}

void SlideshowViewController::transitSlide()
{
    if (stopSlideshow_)
        return;
    auto entry = nextMetadata();
    if (!entry)
        return;
    auto next = std::make_shared<UIImageView>(view()->bounds());
    next->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    next->setContentMode(UIViewContentMode::ScaleAspectFit);
    next->setImage(getImageByMetadata(entry));
    // The flag is tested again because decoding takes time and a stop may arrive meanwhile.
    if (stopSlideshow_)
        return;
    // The slide is made transparent before it joins the view, so it cannot flash at full strength
    // before the fade.
    next->setAlpha(0);
    view()->addSubview(next);
    shownEntry_ = entry;
    // slideImgView_ still names the old slide until the fade completes; for the first slide it is
    // null.
    auto previous = slideImgView_;
    std::weak_ptr<SlideshowViewController> weak = sharedAs<SlideshowViewController>();
    UIView::animateWithDurationAnimationsCompletion(
        kFadeSeconds,
        [previous, next] {
            if (previous)
                previous->setAlpha(0);
            next->setAlpha(1);
        },
        [weak, previous, next](bool) {
            auto self = weak.lock();
            if (!self || self->stopSlideshow_)
                return;
            if (previous)
                previous->removeFromSuperview();
            self->slideImgView_ = next;
        });
}

void SlideshowViewController::playMusic()
{
    auto music = musicPlayer_;
    std::weak_ptr<SlideshowViewController> weak = sharedAs<SlideshowViewController>();
    // The library lookup runs off the main thread so that it does not hold up the first slide. The
    // player is captured by value and stays alive even if the screen goes away.
    dispatch::async(dispatch::global(dispatch::Priority::Default), [music, weak] {
        auto pref = AppPreference::sharedAppPreference();
        if (!pref->boolForKey(kPrefSlideshowEnableMusic))
            return;
        // The shipped default is an empty text: no songs, as when absent.
        const auto ids = SlideshowMusic::parseMusicIDs(pref->stringForKey(kPrefSlideshowMusics));
        if (ids.empty() || !music)
            return;
        auto items = music->itemsWithPersistentIDs(ids);
        if (items.empty())
            return;
        // A slideshow that ended meanwhile starts no music.
        dispatch::async(dispatch::main(), [music, items, weak] {
            auto self = weak.lock();
            if (self && !self->stopSlideshow_)
                music->playItemsRepeatingAll(items);
        });
    });
}

void SlideshowViewController::stopMusic()
{
    if (musicPlayer_)
        musicPlayer_->stop();
}

void SlideshowViewController::stopSlideshow()
{
    // The exchange lets only the first call through, so a tap and the end of the list cannot
    // notify the delegate twice.
    if (stopSlideshow_.exchange(true))
        return;
    if (slideTimer_) {
        // A repeating timer stays scheduled in its run loop until invalidated; dropping the
        // pointer alone would not end it.
        slideTimer_->invalidate();
        slideTimer_.reset();
    }
    stopMusic();
    // The delegate is told last, when the timer and the music have already been stopped.
    if (auto d = delegate())
        d->stopSlideshow(*this);
}
