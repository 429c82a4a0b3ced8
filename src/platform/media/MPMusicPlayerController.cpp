#include "platform/media/MPMusicPlayerController.h"

#include "platform/media/AVAudioPlayer.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <atomic>

namespace {

// The device's output volume: one value for the whole system.
std::atomic<float> &systemVolume()
{
    static std::atomic<float> volume{0.5f};
    return volume;
}

} // namespace

std::shared_ptr<MPMusicPlayerController> MPMusicPlayerController::applicationMusicPlayer()
{
    static auto player = std::shared_ptr<MPMusicPlayerController>(new MPMusicPlayerController());
    return player;
}

float MPMusicPlayerController::volume() const
{
    return systemVolume();
}

void MPMusicPlayerController::setVolume(float volume)
{
    systemVolume() = std::clamp(volume, 0.0f, 1.0f);
}

// The queue: the items, the one that plays and its file player. It is the
// file player's delegate, so it outlives the controller's calls in a shared
// object the player holds weakly.
class MPMusicQueue : public AVAudioPlayerDelegate, public std::enable_shared_from_this<MPMusicQueue> {
public:
    std::vector<MPMediaItemPtr> items;
    size_t index = 0;
    MPMusicRepeatMode repeat = MPMusicRepeatMode::None;
    std::shared_ptr<AVAudioPlayer> player;

    uint64_t tries = 0; // counts the plays asked for: only the last one's file is taken

    void stop()
    {
        ++tries;
        if (player) {
            player->setDelegate({});
            player->stop();
            player.reset();
            UIApplication::sharedApplication().setSystemNowPlaying({});
        }
    }

    // Plays the item at index, or the first after it that opens; going past
    // the end wraps only when repeating all. Every item is tried at most
    // once, so a queue of which nothing opens stops. Each file is opened on a
    // worker and played when it comes to the main queue.
    void playFrom(size_t start)
    {
        stop();
        tryItem(start, 0, tries);
    }

    void tryItem(size_t start, size_t tried, uint64_t attempt)
    {
        if (tried >= items.size())
            return;
        size_t at = start + tried;
        if (at >= items.size()) {
            if (repeat != MPMusicRepeatMode::All)
                return;
            at -= items.size();
        }
        std::weak_ptr<MPMusicQueue> weak = weak_from_this();
        AVAudioPlayer::initWithContentsOfURLOnWorker(
            items[at]->assetURL, [weak, start, tried, attempt, at](std::shared_ptr<AVAudioPlayer> next, const platform::OptError &) {
                auto self = weak.lock();
                // Stopped, or another play asked for, meanwhile.
                if (!self || self->tries != attempt)
                    return;
                if (!next) {
                    self->tryItem(start, tried + 1, attempt);
                    return;
                }
                self->index = at;
                self->player = next;
                self->player->setDelegate(self);
                self->player->setVolume(MPMusicPlayerController::applicationMusicPlayer()->volume());
                self->player->play();
                const auto &item = *self->items[at];
                UIApplication::sharedApplication().setSystemNowPlaying(item.title + (item.artist.empty() ? "" : " — " + item.artist));
            });
    }

    void audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<AVAudioPlayer> &finished, bool) override
    {
        if (finished == player)
            playFrom(index + 1);
    }

    void audioPlayerDecodeErrorDidOccurError(const std::shared_ptr<AVAudioPlayer> &failed,
                                             const platform::Error &) override
    {
        if (failed == player)
            playFrom(index + 1);
    }
};

MPMusicPlayerController::MPMusicPlayerController() : queue_(std::make_shared<MPMusicQueue>()) {}

void MPMusicPlayerController::setQueueWithPersistentIDs(const std::vector<uint64_t> &persistentIDs)
{
    queue_->stop();
    queue_->items.clear();
    queue_->index = 0;
    for (uint64_t id : persistentIDs)
        if (auto item = MPMediaLibrary::itemForPersistentID(id))
            queue_->items.push_back(item);
}

std::vector<uint64_t> MPMusicPlayerController::queuedPersistentIDs() const
{
    std::vector<uint64_t> ids;
    for (const auto &item : queue_->items)
        ids.push_back(item->persistentID);
    return ids;
}

void MPMusicPlayerController::setRepeatMode(MPMusicRepeatMode mode) { queue_->repeat = mode; }

MPMusicRepeatMode MPMusicPlayerController::repeatMode() const { return queue_->repeat; }

void MPMusicPlayerController::play() { queue_->playFrom(0); }

void MPMusicPlayerController::stop() { queue_->stop(); }

MPMusicPlaybackState MPMusicPlayerController::playbackState() const
{
    return queue_->player && queue_->player->isPlaying() ? MPMusicPlaybackState::Playing
                                                         : MPMusicPlaybackState::Stopped;
}

uint64_t MPMusicPlayerController::nowPlayingPersistentID() const
{
    return queue_->player ? queue_->items[queue_->index]->persistentID : 0;
}
