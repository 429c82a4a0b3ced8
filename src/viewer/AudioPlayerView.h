// AudioPlayerView: the audio playlist player of the viewer pane. A table of
// the folder's audio files above a control area (repeat, previous,
// play/pause, next, shuffle, the route button when a wireless route exists;
// a seek bar and a volume bar). Local and cached files play through
// AVAudioPlayer; a remote playlist with streaming on plays through one
// MPMoviePlayerController fed with the streaming server's local URL.
//
// Created by the viewer pane with initWithFrameIsLocalFiles, then given
// setFiles, setCurrentFileIndex, setPageDelegate and setServerInfo; the pane
// schedules preparePlayer 0.5 s later, hands the view to AudioNowPlaying and
// sends startTimer. The view plays on after the pane lets it go while the
// shared holder keeps it.
//
// Skipping is bounded: when as many files in a row as the playlist holds
// fail (missing, unreadable, undecodable or unstreamable), the player stops
// on the last one instead of going round the list for ever.
//
// Threads: main thread only. nextTrack and previousTrack pass through the
// default-priority global queue and run their step synchronously on the main
// queue, so a finished track or a remote-control event never runs the step
// inside its caller. A local or cached file is opened on a worker under its
// read claim (AVAudioPlayer::initWithContentsOfURLOnWorker) and handed to its
// file player on the main queue, the view held weakly; its row shows the
// loading spinner meanwhile. Row durations are read on the default-priority
// global queue; each entry's audioDuration is stored together with its row's
// text, on the main queue.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIView.h"
#include "remote/WrapperPorxy.h"
#include "remote/WrapperPorxyDelegate.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"
#include "util/PageScrollViewDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

class MPMoviePlayerController;
class MPMusicPlayerController;

// Posted by AirPlayDetector when a wireless route appears or goes.
inline constexpr const char *AirPlayAvailabilityChanged = "AirPlayAvailabilityChanged";

class AudioPlayerView : public UIView,
                        public UITableViewDataSource,
                        public UITableViewDelegate,
                        public AVAudioPlayerDelegate,
                        public WrapperPorxyDelegate {
public:
    // View tags.
    static constexpr int kControlViewTag = -40;
    static constexpr int kVolumeSliderTag = -41;
    static constexpr int kLoadingSpinnerTag = -42;
    static constexpr int kTimeSliderTag = -43;
    static constexpr int kElapsedLabelTag = -44;
    static constexpr int kRemainingLabelTag = -45;

    static std::shared_ptr<AudioPlayerView> initWithFrameIsLocalFiles(CGRect frame, bool isLocalFiles);
    ~AudioPlayerView() override;

    // --- Set by the viewer pane before preparePlayer.
    void setFiles(KQMetadataList files) { files_ = std::move(files); }
    const KQMetadataList &files() const { return files_; }
    void setCurrentFileIndex(int index) { currentFileIndex_ = index; }
    int currentFileIndex() const { return currentFileIndex_; }
    void setPageDelegate(std::weak_ptr<PageScrollViewDelegate> delegate) { pageDelegate_ = std::move(delegate); }
    std::shared_ptr<PageScrollViewDelegate> pageDelegate() const { return pageDelegate_.lock(); }
    void setServerInfo(ServerInfoPtr serverInfo) { serverInfo_ = std::move(serverInfo); }
    const ServerInfoPtr &serverInfo() const { return serverInfo_; }

    // --- Playing.
    void preparePlayer();
    void prepareAudio(const KQMetadataPtr &entry);
    void play(UIButton *button);  // play:
    void playOrStop();
    void stop();
    void stopWithButton(UIButton *button); // stop:
    void nextTrack();
    void previousTrack();
    KQMetadataPtr randomFile();
    void repeat(UIButton *button);
    void shuffle(UIButton *button);
    bool isReadyToPlay(const KQMetadataPtr &entry) const;
    // Asks the remote layer for the entry's local stream address (the
    // answer comes to didLoadStreamableURLForFileError).
    virtual void openStreamFile(const KQMetadataPtr &entry);
    void pauseSteamPlayer();
    void stopStreamPlayer();
    void updateUI();

    // --- The seek-bar timer (every 0.9 s while the pane or the Now Playing
    // screen shows the view).
    void startTimer();
    void stopTimer();
    bool timerRunning() const { return timerGeneration_ % 2 == 1; }
    void updateSeekBar();

    // --- Layout.
    void loadControlView();
    void showVolumeBar();
    void showSeekBar();
    std::shared_ptr<UITableView> getContentTableView() const { return contentTableView_; }
    void layoutSubviews() override;

    // --- State read by the shared holder, the pane and tests.
    bool isPlaying() const { return isPlaying_; }
    bool isLocalFiles() const { return isLocalFiles_; }
    bool isStreaming() const;
    bool repeatable() const { return repeatable_; }
    bool isShuffle() const { return shuffle_; }
    float volume() const { return volume_; }
    int showLoadingInRow() const { return showLoadingInRow_; }
    const KQMetadataList &shuffledFiles() const { return shuffledFiles_; }
    const std::shared_ptr<AVAudioPlayer> &player() const { return player_; }
    const std::shared_ptr<MPMoviePlayerController> &playerStream() const { return playerStream_; }
    std::shared_ptr<UIButton> playStatusBtn() const { return playStatusBtn_; }

    // Times as the control area shows them: the total seconds are rounded
    // first, so 59.6 s reads "0:01:00" (elapsed), "-0:01:00" (remaining) and
    // "01:00" (a row).
    static std::string elapsedText(double seconds);
    static std::string remainingText(double seconds);
    static std::string rowDurationText(double seconds);

    // The random numbers of shuffle (arc4random by default); tests seed it.
    static void setRandomSourceForTesting(std::function<uint32_t()> source);

    // --- Callbacks.
    void didLoadStreamableURLForFileError(const std::optional<std::string> &url, const std::optional<std::string> &path,
                                          const platform::OptError &error) override;
    void audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<AVAudioPlayer> &player, bool flag) override;
    void audioPlayerDecodeErrorDidOccurError(const std::shared_ptr<AVAudioPlayer> &player,
                                             const platform::Error &error) override;
    void streamPlayerDidFinishPlaying(const platform::Notification &notification);
    void streamPlayerLoadStateChanged(const platform::Notification &notification);

    // --- Table.
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

    // "audio playing NAME 0:00:12 -0:03:01 repeat shuffle" for the console.
    std::string consoleText() const override;

    // Stops what plays and lets go of the players and observers; the
    // destructor does it too.
    void teardown();

protected:
    // For subclasses: construct, then setUpView on the shared object.
    AudioPlayerView(CGRect frame, bool isLocalFiles);
    void setUpView();

private:
    std::shared_ptr<AudioPlayerView> self();
    void loadContentView();
    void loadSeekBar();
    void loadVolumeBar();
    std::shared_ptr<UIButton> makeButton(const std::string &image, std::function<void(AudioPlayerView &, UIButton &)> action);
    void step(bool forward);
    void postStep(bool forward);
    // A file that cannot play is skipped, unless as many files in a row as
    // the list holds have failed: then the player stops on it.
    void skipFailedFile();
    void setPlayImage(bool pause);
    // The file of a local entry is opened on a worker and handed to a new
    // file player on the main thread; the row shows it loading meanwhile.
    // A selected row's file plays once prepared; else it plays when the
    // player plays then.
    void prepareAudio(const KQMetadataPtr &entry, bool playWhenPrepared);
    void showLoadingRow();
    void clearLoadingRow();
    void endStream(bool stop); // pauseSteamPlayer, stopStreamPlayer
    void swapBars(const std::shared_ptr<UIView> &leaving, const std::shared_ptr<UIView> &coming);
    void saveFlag(const char *key, bool value);
    void readDuration(const KQMetadataPtr &entry, int row);
    KQMetadataPtr currentEntry() const;
    double currentTime() const;
    double duration() const;

    float space_ = 10;
    float controlViewHeight_ = 80;
    bool isPlaying_ = false;
    float volume_ = 0;
    bool repeatable_ = false;
    bool shuffle_ = false;
    std::shared_ptr<UITableView> contentTableView_;
    std::shared_ptr<UIButton> playStatusBtn_;
    int showLoadingInRow_ = -1;
    bool isLocalFiles_ = true;
    std::shared_ptr<UIView> volumeBar_;
    std::shared_ptr<UIView> seekBar_;
    bool stopUpdateSeekBar_ = false;
    ServerInfoPtr serverInfo_;
    std::shared_ptr<WrapperPorxy> wrapperProxy_;
    KQMetadataList files_;
    KQMetadataList shuffledFiles_;
    int currentFileIndex_ = 0;
    std::shared_ptr<AVAudioPlayer> player_;
    std::shared_ptr<MPMoviePlayerController> playerStream_;
    uint64_t timerGeneration_ = 0; // odd while the timer runs
    std::weak_ptr<PageScrollViewDelegate> pageDelegate_;
    std::shared_ptr<MPMusicPlayerController> musicPlayer_;

    std::vector<platform::ObserverToken> streamObservers_;
    platform::ObserverToken airPlayObserver_ = 0;
    size_t consecutiveFailures_ = 0;
    uint64_t preparation_ = 0; // counts the files asked for: only the last is played
    std::set<const KQMetadata *> durationJobs_; // rows whose duration is being read
    bool tornDown_ = false;
};
