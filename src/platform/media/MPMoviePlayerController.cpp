#include "platform/media/MPMoviePlayerController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/PlaybackEngine.h"

#include <algorithm>

using platform::media::PlaybackEngine;

MPMoviePlayerController::MPMoviePlayerController() : view_(std::make_shared<UIView>(CGRectZero)) {}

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
    auto sender = std::any_cast<std::shared_ptr<MPMoviePlayerController>>(&notification.object);
    return sender && sender->get() == player;
}

void MPMoviePlayerController::setContentURL(const std::string &url)
{
    engine_.reset();
    url_ = url;
    info_ = {};
    wantsPlay_ = false;
    pendingSeek_ = -1;
    loadState_ = MPMovieLoadStateUnknown;
    setPlaybackState(MPMoviePlaybackStateStopped);
}

void MPMoviePlayerController::prepareToPlay()
{
    if (url_.empty() || engine_)
        return;
    std::weak_ptr<MPMoviePlayerController> weak = weak_from_this();
    engine_ = std::make_unique<PlaybackEngine>(url_, [weak](const PlaybackEngine::Event &event) {
        auto self = weak.lock();
        if (!self)
            return;
        switch (event.kind) {
        case PlaybackEngine::EventKind::Opened:
            self->info_ = self->engine_->info();
            if (self->pendingSeek_ >= 0) {
                self->engine_->seek(self->pendingSeek_);
                self->pendingSeek_ = -1;
            }
            if (self->wantsPlay_ || self->autoplay_) {
                self->engine_->play();
                self->setPlaybackState(MPMoviePlaybackStatePlaying);
            }
            self->setLoadState(MPMovieLoadStatePlayable);
            break;
        case PlaybackEngine::EventKind::FirstFrame:
            self->setLoadState(MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK);
            break;
        case PlaybackEngine::EventKind::OpenFailed:
        case PlaybackEngine::EventKind::Failed:
            self->engine_.reset();
            self->finish(MPMovieFinishReasonPlaybackError, event.error);
            break;
        case PlaybackEngine::EventKind::Ended:
            self->wantsPlay_ = false;
            self->finish(MPMovieFinishReasonPlaybackEnded, std::nullopt);
            break;
        case PlaybackEngine::EventKind::Second:
            if (self->secondObserver_)
                self->secondObserver_(event.value);
            break;
        }
    });
    engine_->setReportsSeconds(bool(secondObserver_));
    engine_->start();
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
    setPlaybackState(MPMoviePlaybackStatePlaying);
}

void MPMoviePlayerController::pause()
{
    wantsPlay_ = false;
    if (!engine_)
        return;
    engine_->pause();
    setPlaybackState(MPMoviePlaybackStatePaused);
}

void MPMoviePlayerController::stop()
{
    wantsPlay_ = false;
    if (!engine_)
        return;
    engine_.reset();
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
    seconds = std::max(seconds, 0.0);
    if (info_.duration > 0)
        seconds = std::min(seconds, info_.duration);
    if (engine_ && loadState_ != MPMovieLoadStateUnknown)
        engine_->seek(seconds);
    else
        pendingSeek_ = seconds;
}

void MPMoviePlayerController::finishByUserForTesting()
{
    wantsPlay_ = false;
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
    playbackState_ = state;
    platform::NotificationCenter::defaultCenter().postNotification(MPMoviePlayerPlaybackStateDidChangeNotification,
                                                                   weak_from_this().lock());
}

void MPMoviePlayerController::finish(int reason, const platform::OptError &error)
{
    setPlaybackState(MPMoviePlaybackStateStopped);
    platform::NotificationUserInfo info{{MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, reason}};
    if (error)
        info["error"] = *error;
    platform::NotificationCenter::defaultCenter().postNotification(MPMoviePlayerPlaybackDidFinishNotification,
                                                                   shared_from_this(), std::move(info));
}
