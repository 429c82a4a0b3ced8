// The file audio player in place of the platform's: plays one local file
// through a PlaybackEngine (decoded for real, paced by platform::Delay).
//
// initWithContentsOfURLError opens and probes the file at once, on the
// calling thread; a file that does not open, or holds no audio, gives no
// player and an error. initWithContentsOfURLOnWorker does the same off the
// main thread (platform::media::openOnWorker: a file under its read claim)
// and hands the player to the main queue: how a screen opens what it plays.
//
// Threads: main thread only (but the open of initWithContentsOfURLError). Delegate calls arrive on the main queue:
// audioPlayerDidFinishPlayingSuccessfully at the end (then the player stops
// and its currentTime is 0 again), audioPlayerDecodeErrorDidOccurError when
// nothing more decodes. The delegate is held weakly.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/MediaDecoder.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::media {
class PlaybackEngine;
}

class AVAudioPlayer;

class AVAudioPlayerDelegate {
public:
    virtual ~AVAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<AVAudioPlayer> &player, bool flag) {}
    virtual void audioPlayerDecodeErrorDidOccurError(const std::shared_ptr<AVAudioPlayer> &player,
                                                     const platform::Error &error) {}
};

class AVAudioPlayer : public std::enable_shared_from_this<AVAudioPlayer> {
public:
    // url: a file path or "file://" URL (an "assets-library://" URL works too).
    static std::shared_ptr<AVAudioPlayer> initWithContentsOfURLError(const std::string &url, platform::OptError *error);
    // The player, or none and why, comes to `prepared` on the main queue;
    // `prepared` holds its caller weakly (it may be gone by then).
    using Prepared = std::function<void(std::shared_ptr<AVAudioPlayer> player, const platform::OptError &error)>;
    static void initWithContentsOfURLOnWorker(const std::string &url, Prepared prepared);
    ~AVAudioPlayer();

    const std::string &url() const { return url_; }
    void setDelegate(std::weak_ptr<AVAudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<AVAudioPlayerDelegate> delegate() const { return delegate_.lock(); }

    // Starts the worker so that play begins at once. Answers true.
    bool prepareToPlay();
    bool play();
    void pause();
    // Stops playing; the position stays (play goes on from it).
    void stop();
    bool isPlaying() const { return playing_; }

    double duration() const { return info_.duration; }
    double currentTime() const;
    void setCurrentTime(double seconds);
    float volume() const { return volume_; }
    void setVolume(float volume);
    const platform::media::MediaInfo &mediaInfo() const { return info_; }

private:
    AVAudioPlayer() = default;
    // The player over an opened decoder (none when it did not open or holds
    // no audio: then *error says why).
    static std::shared_ptr<AVAudioPlayer> withDecoder(const std::string &url,
                                                      std::unique_ptr<platform::media::MediaDecoder> decoder,
                                                      platform::Error failure, platform::OptError *error);
    void handleEnded();
    void handleFailed(const platform::Error &error);

    std::string url_;
    platform::media::MediaInfo info_;
    std::unique_ptr<platform::media::PlaybackEngine> engine_;
    std::weak_ptr<AVAudioPlayerDelegate> delegate_;
    bool playing_ = false;
    float volume_ = 1;
};
