/*
 * Drives one media content through opening, playing and finishing, and posts notifications as its
 * states change. prepareToPlay, called directly or by play, opens the URL on a worker, and the
 * result either goes to startEngine or ends in finish with an error. From then on the engine's
 * events drive the load state and the finish. wantsPlay_ and pendingSeek_ hold requests made
 * before an engine exists, and startEngine applies them.
 */
#include "platform/media/MPMoviePlayerController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/PlaybackEngine.h"

#include <algorithm>

using platform::media::MediaDecoder;
using platform::media::PlaybackEngine;

MPMoviePlayerController::MPMoviePlayerController() : view_(std::make_shared<UIView>(CGRectZero)) {}

// Defined here because the header only forward-declares PlaybackEngine, and destroying the
// unique_ptr needs the complete type.
MPMoviePlayerController::~MPMoviePlayerController() = default;

std::shared_ptr<MPMoviePlayerController> MPMoviePlayerController::create()
{
    return std::shared_ptr<MPMoviePlayerController>(new MPMoviePlayerController());
}

std::shared_ptr<MPMoviePlayerController> MPMoviePlayerController::initWithContentURL(const std::string &url)
{
    auto player = create();
    player->url_ = url;
    return player;
}

bool MPMoviePlayerController::isSender(const platform::Notification &notification, const MPMoviePlayerController *player)
{
    // The pointer form of any_cast gives null instead of throwing when the object holds another
    // type, so notifications from other senders simply answer false.
    auto sender = std::any_cast<std::shared_ptr<MPMoviePlayerController>>(&notification.object);
    return sender && sender->get() == player;
}

void MPMoviePlayerController::setContentURL(const std::string &url)
{
    endOpening();
    engine_.reset();
    url_ = url;
    info_ = {};
    wantsPlay_ = false;
    pendingSeek_ = -1;
    loadState_ = MPMovieLoadStateUnknown;
    // Comes last, so an observer of the state change already sees the new URL and cleared fields.
    // No finish notification is posted for the old content.
    setPlaybackState(MPMoviePlaybackStateStopped);
}

// Raising the count makes the number held by a running open stale. If open 1 is under way, this
// makes the count 2, its late result is dropped, and the next prepareToPlay takes 3.
void MPMoviePlayerController::endOpening()
{
    opening_ = false;
    ++opened_;
}

void MPMoviePlayerController::prepareToPlay()
{
    if (url_.empty() || engine_ || opening_)
        return;
    opening_ = true;
    const uint64_t opening = ++opened_;
    // Held weakly, so a slow open does not keep a released player alive.
    std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
    platform::media::openOnWorker(url_, [weak, opening](std::unique_ptr<MediaDecoder> decoder, const platform::Error &failure) {
        auto self = weak.lock();
        // A content changed, stopped or left meanwhile takes nothing.
        if (!self || self->opened_ != opening)
            return;
        // Cleared before either branch, so that after a failed open prepareToPlay can try again.
        self->opening_ = false;
        if (!decoder)
            self->finish(MPMovieFinishReasonPlaybackError, failure);
        else
            self->startEngine(std::move(decoder));
    });
}

void MPMoviePlayerController::startEngine(std::unique_ptr<MediaDecoder> decoder)
{
    std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
    engine_ = std::make_unique<PlaybackEngine>(std::move(decoder), [weak](const PlaybackEngine::Event &event) {
        auto self = weak.lock();
        if (!self)
            return;
        switch (event.kind) {
        case PlaybackEngine::EventKind::FirstFrame:
            self->setLoadState(MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK);
            break;
        case PlaybackEngine::EventKind::Failed:
            self->engine_.reset();
            self->finish(MPMovieFinishReasonPlaybackError, event.error);
            break;
        case PlaybackEngine::EventKind::Ended:
            // The engine is kept at the end, so a later play goes to it without opening the media
            // again.
            self->wantsPlay_ = false;
            self->finish(MPMovieFinishReasonPlaybackEnded, std::nullopt);
            break;
        case PlaybackEngine::EventKind::Second:
            if (self->secondObserver_)
                self->secondObserver_(event.value);
            break;
        }
    });
    info_ = engine_->info();
    engine_->setReportsSeconds(bool(secondObserver_));
    // Zero is a real target; only a negative value means that no seek waits.
    if (pendingSeek_ >= 0) {
        engine_->seek(pendingSeek_);
        pendingSeek_ = -1;
    }
    engine_->start();
    // With autoplay on, the default, opening alone is enough to start playback.
    if (wantsPlay_ || autoplay_) {
        engine_->play();
        setPlaybackState(MPMoviePlaybackStatePlaying);
    }
    setLoadState(MPMovieLoadStatePlayable);
}

void MPMoviePlayerController::play()
{
    if (url_.empty())
        return;
    wantsPlay_ = true;
    if (!engine_)
        prepareToPlay(); // plays once open
    else if (loadState_ != MPMovieLoadStateUnknown)
        engine_->play();
    // Reported at once, even while the media is still opening.
    setPlaybackState(MPMoviePlaybackStatePlaying);
}

void MPMoviePlayerController::pause()
{
    wantsPlay_ = false;
    if (!engine_ && !opening_)
        return;
    if (engine_)
        engine_->pause();
    setPlaybackState(MPMoviePlaybackStatePaused);
}

void MPMoviePlayerController::stop()
{
    wantsPlay_ = false;
    if (!engine_ && !opening_)
        return;
    endOpening();
    engine_.reset();
    // Set directly rather than through setLoadState, so going back to Unknown posts no load
    // notification.
    loadState_ = MPMovieLoadStateUnknown;
    finish(MPMovieFinishReasonPlaybackEnded, std::nullopt);
}

double MPMoviePlayerController::currentPlaybackTime() const
{
    if (!engine_)
        return 0;
    return engine_->position();
}

void MPMoviePlayerController::setCurrentPlaybackTime(double seconds)
{
    // With a duration of 90, a request for 120 becomes 90 and one for -5 becomes 0. Before the
    // first open the duration is 0, so only the lower bound applies. A kept seek is therefore
    // never negative and cannot be mistaken for the -1 that means none.
    seconds = std::max(seconds, 0.0);
    if (info_.duration > 0)
        seconds = std::min(seconds, info_.duration);
    if (engine_ && loadState_ != MPMovieLoadStateUnknown)
        engine_->seek(seconds);
    else
        pendingSeek_ = seconds;
}

// Unlike stop, this posts the finish notification even when nothing is loaded or opening.
void MPMoviePlayerController::finishByUserForTesting()
{
    wantsPlay_ = false;
    endOpening();
    engine_.reset();
    loadState_ = MPMovieLoadStateUnknown;
    finish(MPMovieFinishReasonUserExited, std::nullopt);
}

void MPMoviePlayerController::setSecondObserverForTesting(std::function<void(double second)> observer)
{
    secondObserver_ = std::move(observer);
}

void MPMoviePlayerController::setLoadState(int state)
{
    if (state == loadState_)
        return;
    loadState_ = state;
    platform::NotificationCenter::defaultCenter().postNotification(MPMoviePlayerLoadStateDidChangeNotification,
                                                                   shared_from_this());
}

void MPMoviePlayerController::setPlaybackState(int state)
{
    if (state == playbackState_)
        return;
    // Stored before posting, so observers read the new state, and a nested call with the same
    // state returns early.
    playbackState_ = state;
    platform::NotificationCenter::defaultCenter().postNotification(MPMoviePlayerPlaybackStateDidChangeNotification,
                                                                   weak_from_this().lock());
}

void MPMoviePlayerController::finish(int reason, const platform::OptError &error)
{
    // Observers hear of the stopped state, if it changed, before they hear of the finish.
    setPlaybackState(MPMoviePlaybackStateStopped);
    platform::NotificationUserInfo info{{MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, reason}};
    if (error)
        info["error"] = *error;
    platform::NotificationCenter::defaultCenter().postNotification(MPMoviePlayerPlaybackDidFinishNotification,
                                                                   shared_from_this(), std::move(info));
}
