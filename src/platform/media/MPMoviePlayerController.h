// The movie and stream player in place of the platform's: plays a file path,
// a "file://" URL, an "assets-library://" URL or an "http(s)://" stream
// through a PlaybackEngine. The media is opened on a worker
// (platform::media::openOnWorker: a file under its read claim), so neither
// a stream nor a file another road writes holds the main thread.
//
// Notifications (posted on the main queue through the default centre, with
// this player as the object):
// - MPMoviePlayerLoadStateDidChangeNotification: load state Playable (1) once
//   the media opened and was probed, then Playable | PlaythroughOK (3) once a
//   frame decoded.
// - MPMoviePlayerPlaybackDidFinishNotification, with the finish reason (an
//   int) under MPMoviePlayerPlaybackDidFinishReasonUserInfoKey: 0 at the end
//   and when stop is sent while a content is loaded, 1 when the media cannot
//   be opened or nothing more decodes (the error under "error"), 2 only by
//   finishByUserForTesting (the platform's Done button).
//
// Threads: main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/MediaDecoder.h"
#include "platform/uikit/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::media {
class PlaybackEngine;
}

inline constexpr const char *MPMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char *MPMoviePlayerLoadStateDidChangeNotification = "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr const char *MPMoviePlayerPlaybackStateDidChangeNotification = "MPMoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char *MPMoviePlayerPlaybackDidFinishReasonUserInfoKey = "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";

enum MPMovieLoadState : int {
    MPMovieLoadStateUnknown = 0,
    MPMovieLoadStatePlayable = 1,
    MPMovieLoadStatePlaythroughOK = 2,
    MPMovieLoadStateStalled = 4,
};

enum MPMoviePlaybackState : int {
    MPMoviePlaybackStateStopped = 0,
    MPMoviePlaybackStatePlaying = 1,
    MPMoviePlaybackStatePaused = 2,
    MPMoviePlaybackStateInterrupted = 3,
};

enum MPMovieFinishReason : int {
    MPMovieFinishReasonPlaybackEnded = 0,
    MPMovieFinishReasonPlaybackError = 1,
    MPMovieFinishReasonUserExited = 2,
};

enum MPMovieSourceType : int {
    MPMovieSourceTypeUnknown = 0,
    MPMovieSourceTypeFile = 1,
    MPMovieSourceTypeStreaming = 2,
};

enum class MPMovieControlStyle { None, Embedded, Fullscreen, Default = Embedded };

class MPMoviePlayerController : public std::enable_shared_from_this<MPMoviePlayerController> {
public:
    static std::shared_ptr<MPMoviePlayerController> create();
    static std::shared_ptr<MPMoviePlayerController> initWithContentURL(const std::string &url);
    // True when the notification was posted by this player (observers that
    // watch one player only).
    static bool isSender(const platform::Notification &notification, const MPMoviePlayerController *player);
    ~MPMoviePlayerController();

    // Setting a content stops what played; an empty URL is no content.
    void setContentURL(const std::string &url);
    const std::string &contentURL() const { return url_; }
    void setMovieSourceType(int type) { sourceType_ = type; }
    int movieSourceType() const { return sourceType_; }
    void setControlStyle(MPMovieControlStyle style) { controlStyle_ = style; }
    MPMovieControlStyle controlStyle() const { return controlStyle_; }
    void setShouldAutoplay(bool on) { autoplay_ = on; }
    bool shouldAutoplay() const { return autoplay_; }
    void setAllowsAirPlay(bool on) { allowsAirPlay_ = on; }
    bool allowsAirPlay() const { return allowsAirPlay_; }
    // The player's view (no pixels; its frame is what the owner sets).
    std::shared_ptr<UIView> view() const { return view_; }

    // Starts opening the content (once per content).
    void prepareToPlay();
    void play();
    void pause();
    // Ends playback of the content; posts the finish notification (reason 0)
    // when the content was loaded or loading.
    void stop();

    int loadState() const { return loadState_; }
    int playbackState() const { return playbackState_; }
    double duration() const { return info_.duration; }
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    const platform::media::MediaInfo &mediaInfo() const { return info_; }

    // The Done button of the platform's full-screen controls: ends with
    // reason 2.
    void finishByUserForTesting();
    // Called on the main thread at each whole media second that playback
    // crosses (the media harness prints them). Set before prepareToPlay.
    void setSecondObserverForTesting(std::function<void(double second)> observer);

private:
    MPMoviePlayerController();
    void endOpening(); // an open under way is not taken
    void startEngine(std::unique_ptr<platform::media::MediaDecoder> decoder);
    void setLoadState(int state);
    void setPlaybackState(int state);
    void finish(int reason, const platform::OptError &error);

    std::string url_;
    int sourceType_ = MPMovieSourceTypeUnknown;
    MPMovieControlStyle controlStyle_ = MPMovieControlStyle::Default;
    bool autoplay_ = true;
    bool allowsAirPlay_ = true;
    std::shared_ptr<UIView> view_;
    std::unique_ptr<platform::media::PlaybackEngine> engine_;
    platform::media::MediaInfo info_;
    bool opening_ = false;
    uint64_t opened_ = 0; // counts the opens asked for: only the last is taken
    int loadState_ = MPMovieLoadStateUnknown;
    int playbackState_ = MPMoviePlaybackStateStopped;
    bool wantsPlay_ = false;
    double pendingSeek_ = -1;
    std::function<void(double)> secondObserver_;
};
