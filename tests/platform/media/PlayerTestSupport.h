// What the player tests share: instant pacing, decoded audio written to a
// WAV file per player, and a recorder of the movie player's notifications.
#pragma once

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSink.h"
#include "platform/media/MPMoviePlayerController.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mediatest {

// Makes waits instant and sends each player's audio to the next of
// "<folder>/out-N.wav"; undone at the end of the test.
class InstantPlayback {
public:
    explicit InstantPlayback(std::string folder) : folder_(std::move(folder))
    {
        platform::Delay::setScale(0);
        platform::media::AudioOutput::setSinkFactory([this] {
            return std::make_unique<platform::media::WavAudioSink>(wavPath(count_++));
        });
    }
    ~InstantPlayback()
    {
        platform::media::AudioOutput::setSinkFactory({});
        platform::Delay::setScale(1);
    }
    std::string wavPath(int index) const { return folder_ + "/out-" + std::to_string(index) + ".wav"; }
    int sinks() const { return count_; }

private:
    std::string folder_;
    std::atomic<int> count_{0};
};

// Holds every player worker at its first pacing wait until released, so a
// test can act while music is certainly playing.
class HeldWorkers {
public:
    HeldWorkers()
    {
        // The state is shared with the observer: a worker woken by release()
        // may still be inside it after this object is gone.
        platform::Delay::setObserver([state = state_](double) {
            if (platform::dispatch::isMainThread())
                return;
            std::unique_lock lock(state->mutex);
            ++state->held;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldWorkers() { release(); }
    void release()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
        platform::Delay::setObserver({});
    }
    int held()
    {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Records the load states and finish reasons one movie player posts.
class MovieEvents {
public:
    explicit MovieEvents(const std::shared_ptr<MPMoviePlayerController> &player) : player_(player.get())
    {
        auto &center = platform::NotificationCenter::defaultCenter();
        loadToken_ = center.addObserver(MPMoviePlayerLoadStateDidChangeNotification, [this](const platform::Notification &n) {
            if (isMine(n))
                loadStates.push_back(player_->loadState());
        });
        finishToken_ = center.addObserver(MPMoviePlayerPlaybackDidFinishNotification, [this](const platform::Notification &n) {
            if (!isMine(n))
                return;
            reasons.push_back(std::any_cast<int>(n.userInfo.at(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey)));
            auto error = n.userInfo.find("error");
            hadError = error != n.userInfo.end();
        });
    }
    ~MovieEvents()
    {
        platform::NotificationCenter::defaultCenter().removeObserver(loadToken_);
        platform::NotificationCenter::defaultCenter().removeObserver(finishToken_);
    }

    std::vector<int> loadStates;
    std::vector<int> reasons;
    bool hadError = false;

private:
    bool isMine(const platform::Notification &n) const { return MPMoviePlayerController::isSender(n, player_); }
    MPMoviePlayerController *player_; // identity only: the test owns the player
    platform::ObserverToken loadToken_ = 0;
    platform::ObserverToken finishToken_ = 0;
};

} // namespace mediatest
