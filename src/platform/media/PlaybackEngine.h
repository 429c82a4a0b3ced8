// The worker behind each player: a thread of its own that decodes the media
// the player opened, hands the audio to a sink and paces itself through
// platform::Delay, so it plays in real time in the
// application and at any speed in tests.
//
// The position counts the audio samples delivered to the sink (for media
// without audio, the time of the last decoded video frame); a seek moves it
// to the asked time.
//
// Ownership and threads: a player owns its engine and calls it from the main
// thread only. Events reach the listener on the main queue, in order; none
// arrives after the engine is destroyed (destruction stops and joins the
// worker, which never waits for the main thread).
#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/MediaDecoder.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform::media {

class PlaybackEngine {
public:
    enum class EventKind {
        FirstFrame, // the first audio or video frame decoded
        Second,     // the position crossed a whole second (value), when asked
        Ended,      // played to its end; the engine pauses and rewinds to 0
        Failed,     // nothing more decodes; error says why
    };
    struct Event {
        EventKind kind;
        double value = 0;
        Error error;
    };
    using Listener = std::function<void(const Event &event)>;

    // An engine over a decoder the player has opened
    // (platform::media::openOnWorker).
    PlaybackEngine(std::unique_ptr<MediaDecoder> decoder, Listener listener);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine &) = delete;
    PlaybackEngine &operator=(const PlaybackEngine &) = delete;

    // Starts the worker (paused). Further calls do nothing.
    void start();
    void play();
    void pause();
    bool isRunning() const { return playing_; }
    // Moves to a time; valid before start (applied once the worker runs).
    void seek(double seconds);
    double position() const { return position_; }
    // Gain applied to the samples, 0 to 1.
    void setVolume(float volume) { volume_ = volume; }
    // Sends a Second event at each whole media second crossed.
    void setReportsSeconds(bool on) { reportsSeconds_ = on; }
    // The media's facts.
    MediaInfo info() const;

private:
    void run();
    void post(Event event);
    bool waitForWork(); // false when asked to quit

    Listener listener_;
    std::unique_ptr<MediaDecoder> decoder_;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    std::atomic<bool> playing_{false};
    std::optional<double> pendingSeek_;
    MediaInfo info_;

    std::atomic<double> position_{0};
    std::atomic<float> volume_{1};
    std::atomic<bool> reportsSeconds_{false};
};

} // namespace platform::media
