#include "platform/media/AVAudioPlayer.h"

#include "platform/media/PlaybackEngine.h"

#include <algorithm>

using platform::media::MediaDecoder;
using platform::media::PlaybackEngine;

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::initWithContentsOfURLError(const std::string &url, platform::OptError *error)
{
    platform::Error failure;
    auto decoder = MediaDecoder::open(url, &failure);
    return withDecoder(url, std::move(decoder), std::move(failure), error);
}

void AVAudioPlayer::initWithContentsOfURLOnWorker(const std::string &url, Prepared prepared)
{
    platform::media::openOnWorker(url, [url, prepared = std::move(prepared)](std::unique_ptr<MediaDecoder> decoder,
                                                                             const platform::Error &failure) {
        platform::OptError error;
        auto player = withDecoder(url, std::move(decoder), failure, &error);
        prepared(std::move(player), error);
    });
}

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::withDecoder(const std::string &url, std::unique_ptr<MediaDecoder> decoder,
                                                          platform::Error failure, platform::OptError *error)
{
    if (decoder && !decoder->info().hasAudio) {
        decoder.reset();
        failure = platform::makeError(platform::media::kMediaErrorDomain, platform::media::MediaErrorNoAudio,
                                      "The file holds no audio");
    }
    if (!decoder) {
        if (error)
            *error = failure;
        return nullptr;
    }
    if (error)
        error->reset();
    std::shared_ptr<AVAudioPlayer> player(new AVAudioPlayer());
    player->url_ = url;
    player->info_ = decoder->info();
    std::weak_ptr<AVAudioPlayer> weak = player;
    player->engine_ = std::make_unique<PlaybackEngine>(std::move(decoder), [weak](const PlaybackEngine::Event &event) {
        auto self = weak.lock();
        if (!self)
            return;
        if (event.kind == PlaybackEngine::EventKind::Ended)
            self->handleEnded();
        else if (event.kind == PlaybackEngine::EventKind::Failed)
            self->handleFailed(event.error);
    });
    return player;
}

AVAudioPlayer::~AVAudioPlayer() = default;

bool AVAudioPlayer::prepareToPlay()
{
    engine_->start();
    return true;
}

bool AVAudioPlayer::play()
{
    engine_->start();
    engine_->play();
    playing_ = true;
    return true;
}

void AVAudioPlayer::pause()
{
    engine_->pause();
    playing_ = false;
}

void AVAudioPlayer::stop()
{
    engine_->pause();
    playing_ = false;
}

double AVAudioPlayer::currentTime() const
{
    return engine_->position();
}

void AVAudioPlayer::setCurrentTime(double seconds)
{
    seconds = std::max(seconds, 0.0);
    if (info_.duration > 0)
        seconds = std::min(seconds, info_.duration);
    engine_->seek(seconds);
}

void AVAudioPlayer::setVolume(float volume)
{
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    engine_->setVolume(volume_);
}

void AVAudioPlayer::handleEnded()
{
    playing_ = false;
    if (auto d = delegate_.lock())
        d->audioPlayerDidFinishPlayingSuccessfully(shared_from_this(), true);
}

void AVAudioPlayer::handleFailed(const platform::Error &error)
{
    playing_ = false;
    if (auto d = delegate_.lock())
        d->audioPlayerDecodeErrorDidOccurError(shared_from_this(), error);
}
