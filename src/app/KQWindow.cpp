#include "app/KQWindow.h"

namespace {

KQWindow::NowPlayingSource &source()
{
    static KQWindow::NowPlayingSource *s = new KQWindow::NowPlayingSource;
    return *s;
}

} // namespace

void KQWindow::setNowPlayingSource(NowPlayingSource s) { source() = std::move(s); }

std::shared_ptr<RemoteControlledPlayer> KQWindow::nowPlaying()
{
    return source() ? source()() : nullptr;
}

bool KQWindow::remoteControlReceivedWithEvent(const UIEvent &event)
{
    if (event.type != UIEventType::RemoteControl) return false;
    auto player = nowPlaying();
    if (!player) return false;
    switch (event.subtype) {
    case UIEventSubtype::RemoteControlPlay:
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
        break;
    }
    return true;
}
