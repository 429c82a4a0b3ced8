/*
 * Passes remote-control events to an audio player that is looked up anew for each event, so no
 * player is kept between events. The lookup goes through a replaceable function; the default one
 * wraps the view held by the shared holder in an adapter, so the event code knows only the
 * RemoteControlledPlayer interface.
 */
#include "app/KQWindow.h"

#include "viewer/AudioNowPlaying.h"
#include "viewer/AudioPlayerView.h"

namespace {

// The audio player view held by the shared holder, as the window drives it.
class SharedAudioPlayer : public RemoteControlledPlayer {
public:
    explicit SharedAudioPlayer(std::shared_ptr<AudioPlayerView> view) : view_(std::move(view)) {}
    bool isPlaying() const override { return view_->isPlaying(); }
    void playOrStop() override { view_->playOrStop(); }
    void nextTrack() override { view_->nextTrack(); }
    void previousTrack() override { view_->previousTrack(); }

private:
    std::shared_ptr<AudioPlayerView> view_;
};

std::shared_ptr<RemoteControlledPlayer> sharedAudioPlayer()
{
    auto view = AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView();
    // A missing view must give a null player, not an adapter around null: the caller tests only
    // the returned pointer before calling through it.
    return view ? std::make_shared<SharedAudioPlayer>(std::move(view)) : nullptr;
}

KQWindow::NowPlayingSource &source()
{
    // Made at first use and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static KQWindow::NowPlayingSource *s = new KQWindow::NowPlayingSource(sharedAudioPlayer);
    return *s;
}

} // namespace

void KQWindow::setNowPlayingSource(NowPlayingSource s) { source() = s ? std::move(s) : sharedAudioPlayer; }

std::shared_ptr<RemoteControlledPlayer> KQWindow::nowPlaying()
{
    return source()();
}

bool KQWindow::remoteControlReceivedWithEvent(const UIEvent &event)
{
    if (event.type != UIEventType::RemoteControl) return false;
    auto player = nowPlaying();
    if (!player) return false;
    switch (event.subtype) {
    case UIEventSubtype::RemoteControlPlay:
        // playOrStop toggles, so isPlaying is tested first: play sent to a playing player would
        // otherwise pause it.
        if (!player->isPlaying()) player->playOrStop();
        break;
    case UIEventSubtype::RemoteControlPause:
    case UIEventSubtype::RemoteControlStop:
        if (player->isPlaying()) player->playOrStop();
        break;
    case UIEventSubtype::RemoteControlTogglePlayPause:
        player->playOrStop();
        break;
    case UIEventSubtype::RemoteControlNextTrack:
        player->nextTrack();
        break;
    case UIEventSubtype::RemoteControlPreviousTrack:
        player->previousTrack();
        break;
    default:
        // An ignored subtype still answers true below, because a player was there.
        break;
    }
    return true;
}
