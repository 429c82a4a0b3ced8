// KQWindow: the application's one window. It turns remote-control events
// (headset and lock-screen buttons) that no responder took into commands for
// the audio player that plays now.
//
// The player is asked for through nowPlaying(): the audio player view that
// the shared holder (AudioNowPlaying) keeps, or what a test installed
// instead (setNowPlayingSource); while no view is held an event does
// nothing.
//
// play (100) acts only on a paused player and pause (101) and stop (102)
// only on a playing one, so a "pause" never starts a paused player; toggle
// (103) toggles; next (104) and previous (105) change track; the seeking
// subtypes are ignored.
//
// Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

#include <functional>
#include <memory>

// What the window drives of the playing audio player.
class RemoteControlledPlayer {
public:
    virtual ~RemoteControlledPlayer() = default;
    virtual bool isPlaying() const = 0;
    // Plays when paused, pauses when playing.
    virtual void playOrStop() = 0;
    virtual void nextTrack() = 0;
    virtual void previousTrack() = 0;
};

class KQWindow : public UIWindow {
public:
    using NowPlayingSource = std::function<std::shared_ptr<RemoteControlledPlayer>()>;

    KQWindow() = default;
    explicit KQWindow(CGRect frame) : UIWindow(frame) {}

    // Where the playing player comes from; an empty source puts the shared
    // holder back.
    static void setNowPlayingSource(NowPlayingSource source);
    static std::shared_ptr<RemoteControlledPlayer> nowPlaying();

    // Remote-control events only; answers whether the event was taken (a
    // player was there to take it).
    bool remoteControlReceivedWithEvent(const UIEvent &event) override;
};

using KQWindowPtr = std::shared_ptr<KQWindow>;
