#include "viewer/AudioNowPlaying.h"

#include "platform/media/MPMoviePlayerController.h"
#include "viewer/AudioPlayerView.h"

AudioNowPlaying &AudioNowPlaying::sharedAudioNowPlaying()
{
    // Never destroyed: a view torn down during static destruction would
    // reach services already gone.
    static auto *holder = new AudioNowPlaying();
    return *holder;
}

void AudioNowPlaying::setAudioPlayerView(std::shared_ptr<AudioPlayerView> view)
{
    // A view nobody else holds is destroyed here, and its destruction tears
    // it down (it stops playing).
    audioPlayerView_ = std::move(view);
}

bool AudioNowPlaying::playing() const
{
    if (!audioPlayerView_)
        return false;
    if (auto player = audioPlayerView_->player(); player && player->isPlaying())
        return true;
    auto stream = audioPlayerView_->playerStream();
    return stream && stream->playbackState() == MPMoviePlaybackStatePlaying;
}
