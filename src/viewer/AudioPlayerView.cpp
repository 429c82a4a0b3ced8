/*
 * Plays a list of audio files and draws the table, buttons, seek strip and volume strip that steer
 * it. Files on disk go through player_, remote ones through playerStream_, and isStreaming picks
 * the road. A step or a tapped row sets currentFileIndex_ and calls prepareAudio, which opens the
 * file asynchronously; isPlaying_ carries the wish to play until the player is ready. Finish and
 * error callbacks lead back to step. The list and server info must be in place before
 * preparePlayer, which creates the stream player that the streaming road needs.
 */
#include "viewer/AudioPlayerView.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/MediaDecoder.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MPMusicPlayerController.h"
#include "platform/media/MPVolumeView.h"
#include "platform/uikit/UIProgressView.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/ui/MyImage.h"
#include "viewer/AirPlayDetector.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>

namespace {

constexpr const char *kMusicVolume = "Music Volume";
constexpr const char *kMusicRepeat = "Music Repeat";
constexpr const char *kMusicShuffle = "Music Shuffle";
constexpr double kSeekBarInterval = 0.9;
constexpr double kBarHeight = 40;
constexpr double kButtonSize = 32;

// Holds the replaceable random source. While it is empty, nextRandom uses its own generator;
// setRandomSourceForTesting fills it to make shuffle order predictable.
std::function<uint32_t()> &randomSource()
{
    static std::function<uint32_t()> source;
    return source;
}

uint32_t nextRandom()
{
    if (randomSource())
        return randomSource()();
    static std::mt19937 generator{std::random_device{}()};
    return uint32_t(generator());
}

// Whole seconds of a time, rounded half away from zero; negative reads 0.
long long roundedSeconds(double seconds)
{
    // Written as a negated test so that NaN, for which every comparison is false, also gives 0 and
    // does not reach llround. A time of 59.5 gives 60.
    if (!(seconds > 0))
        return 0;
    return std::llround(seconds);
}

// Hours are not padded, minutes and seconds are: 3725 gives 3725 / 3600 = 1, then 125 / 60 = 2,
// then 5, so "1:02:05".
std::string hms(long long total)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total % 3600 / 60, total % 60);
    return text;
}

// Cuts the name at its last dot: "song.live.mp3" reads "song.live". A dot in first place is kept,
// so ".hidden" does not become an empty title.
std::string entryTitle(const KQMetadataPtr &entry)
{
    auto dot = entry->name.rfind('.');
    return dot == std::string::npos || dot == 0 ? entry->name : entry->name.substr(0, dot);
}

// The spinner of the row whose stream is loading.
std::shared_ptr<UIView> makeRowSpinner()
{
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
    spinner->setFrame(CGRectMake(0, 0, 40, 40));
    spinner->setTag(AudioPlayerView::kLoadingSpinnerTag);
    spinner->startAnimating();
    return spinner;
}

UIColor labelColor()
{
    return CommonUtils::isIOS7orLater() ? UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1) : UIColor::whiteColor();
}

} // namespace

std::string AudioPlayerView::elapsedText(double seconds)
{
    return hms(roundedSeconds(seconds));
}

// The minus sign is fixed text, not the sign of the value: 134.6 reads "-0:02:15", and a negative
// or unknown remainder reads "-0:00:00".
std::string AudioPlayerView::remainingText(double seconds)
{
    return "-" + hms(roundedSeconds(seconds));
}

// Table rows have no hours field, so minutes run past 59: 3725 seconds reads "62:05". Rounding
// comes before the split, so 59.5 reads "01:00" and never "00:60".
std::string AudioPlayerView::rowDurationText(double seconds)
{
    long long total = roundedSeconds(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    return text;
}

void AudioPlayerView::setRandomSourceForTesting(std::function<uint32_t()> source)
{
    randomSource() = std::move(source);
}

AudioPlayerView::AudioPlayerView(CGRect frame, bool isLocalFiles) : UIView(frame), isLocalFiles_(isLocalFiles) {}

// Creation takes two steps because self() needs a shared_ptr that already owns the view, which is
// not so inside the constructor. setUpView hands self() to the table and to observers, so it has
// to wait until then.
std::shared_ptr<AudioPlayerView> AudioPlayerView::initWithFrameIsLocalFiles(CGRect frame, bool isLocalFiles)
{
    std::shared_ptr<AudioPlayerView> view(new AudioPlayerView(frame, isLocalFiles));
    view->setUpView();
    return view;
}

// The table must exist before the controls, since loadControlView resizes it. Monitoring starts
// before the controls are built, so that the last call here reads the availability the detector
// found at its start; the observer covers changes after that.
void AudioPlayerView::setUpView()
{
    auto view = self();
    view->volume_ = float(AppPreference::sharedAppPreference()->doubleForKey(kMusicVolume));
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->loadContentView();
    view->musicPlayer_ = MPMusicPlayerController::applicationMusicPlayer();
    AirPlayDetector::defaultDetector()->startMonitoring();
    std::weak_ptr<AudioPlayerView> weak = view;
    // A change of availability adds or removes the route button, which alters the spacing of the
    // whole row, so the control view is rebuilt entirely.
    view->airPlayObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(view), AirPlayAvailabilityChanged, [weak](const platform::Notification &) {
            if (auto self = weak.lock())
                self->loadControlView();
        });
    view->loadControlView();
}

AudioPlayerView::~AudioPlayerView()
{
    teardown();
}

std::shared_ptr<AudioPlayerView> AudioPlayerView::self()
{
    return std::static_pointer_cast<AudioPlayerView>(shared_from_this());
}

// Runs once, from the destructor or earlier if a caller asks. Under the destructor the weak
// references to this view have already expired, so nothing reached from here may call self():
// shared_from_this would throw. Blocks still queued check tornDown_ or find their weak reference
// empty.
void AudioPlayerView::teardown()
{
    if (tornDown_)
        return;
    tornDown_ = true;
    // An odd generation means the timer runs. Adding the remainder turns 3 into 4 and leaves 4
    // alone, and a pending tick that carries 3 then finds a mismatch and ends.
    timerGeneration_ += timerGeneration_ % 2; // stops the timer
    if (player_ && player_->isPlaying())
        player_->stop();
    if (playerStream_ && playerStream_->playbackState() == MPMoviePlaybackStatePlaying)
        stopStreamPlayer();
    auto &center = platform::NotificationCenter::defaultCenter();
    for (auto token : streamObservers_)
        center.removeObserver(token);
    streamObservers_.clear();
    center.removeObserver(airPlayObserver_);
    if (wrapperProxy_)
        wrapperProxy_->cancel();
}

// A remote list still counts as files on disk when its server has protocol type 2; those entries
// play from localPath. A remote list without server info counts as streaming.
bool AudioPlayerView::isStreaming() const
{
    return !isLocalFiles_ && !(serverInfo_ && serverInfo_->protocolType() == 2);
}

// Returns null when the index is outside the list, which covers an empty list and an index not yet
// chosen. Callers test the result, so they need no range check of their own.
KQMetadataPtr AudioPlayerView::currentEntry() const
{
    if (currentFileIndex_ < 0 || currentFileIndex_ >= int(files_.size()))
        return nullptr;
    return files_[size_t(currentFileIndex_)];
}

// --- Playing

void AudioPlayerView::preparePlayer()
{
    if (tornDown_)
        return;
    if (isStreaming()) {
        playerStream_ = MPMoviePlayerController::create();
        playerStream_->setControlStyle(MPMovieControlStyle::Embedded);
        playerStream_->setShouldAutoplay(true);
        playerStream_->setMovieSourceType(MPMovieSourceTypeStreaming);
        playerStream_->setAllowsAirPlay(true);
        // Playback here is sound only, so the movie view gets no area.
        playerStream_->view()->setFrame(CGRectZero);
        auto &center = platform::NotificationCenter::defaultCenter();
        std::weak_ptr<AudioPlayerView> weak = self();
        MPMoviePlayerController *stream = playerStream_.get();
        // The notifications are subscribed by name, so those of another movie player arrive here
        // as well. The sender check keeps a video elsewhere from stepping this list. The address
        // is passed for comparison, and the handlers hold the view weakly.
        auto mine = [stream](const platform::Notification &n) { return MPMoviePlayerController::isSender(n, stream); };
        streamObservers_.push_back(center.addObserver(
            std::weak_ptr<const void>(self()), MPMoviePlayerPlaybackDidFinishNotification, [weak, mine](const platform::Notification &n) {
                if (auto s = weak.lock(); s && mine(n))
                    s->streamPlayerDidFinishPlaying(n);
            }));
        streamObservers_.push_back(center.addObserver(
            std::weak_ptr<const void>(self()), MPMoviePlayerLoadStateDidChangeNotification, [weak, mine](const platform::Notification &n) {
                if (auto s = weak.lock(); s && mine(n))
                    s->streamPlayerLoadStateChanged(n);
            }));
        player_ = nullptr;
    } else {
        playerStream_ = nullptr;
    }
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    AVAudioSession::sharedInstance().setActive(true);
    // Starts the shuffle round with the full list. randomFile takes entries out of this copy, so
    // files_ keeps its order for the table.
    shuffledFiles_ = files_;
    if (auto entry = currentEntry()) {
        prepareAudio(entry);
        // The file is usually still being opened, with player_ null. The call then matters for
        // setting isPlaying_: the completion in prepareAudio reads it and starts the player.
        play(playStatusBtn_.get());
        contentTableView_->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(currentFileIndex_, 0),
                                                                           UITableViewScrollPosition::None, true);
    }
}

void AudioPlayerView::prepareAudio(const KQMetadataPtr &entry)
{
    prepareAudio(entry, false);
}

// Stops what plays, then opens the entry by the road isStreaming picks. The flag is for files on
// disk: it starts the player even if nothing was playing, while without it isPlaying_ decides. It
// is not handed on when the file is missing; the step to the next file follows isPlaying_. On the
// streaming road the flag is not read, because didLoadStreamableURLForFileError starts playback
// whenever an address arrives.
void AudioPlayerView::prepareAudio(const KQMetadataPtr &entry, bool playWhenPrepared)
{
    if (player_)
        player_->stop();
    if (playerStream_)
        stopStreamPlayer();
    // A file still being opened for an earlier entry is not played.
    ++preparation_;
    if (isStreaming()) {
        openStreamFile(entry);
        return;
    }
    // Dropped before the new file is opened, so the seek bar reads zero in between and a late
    // callback of the old player no longer matches player_.
    player_ = nullptr;
    clearLoadingRow();
    if (!isReadyToPlay(entry)) {
        skipFailedFile();
        return;
    }
    // The file is opened under its read claim on a worker: while another
    // road writes it (a Save, an upload, an extraction, a move) the row
    // shows it loading and the screen answers.
    showLoadingRow();
    // The number this request must still match when its file is open. If row A is tapped as
    // request 4 and row B as request 5, the completion for A sees 5 and drops its player,
    // whichever of them opens first.
    const uint64_t preparation = preparation_;
    std::weak_ptr<AudioPlayerView> weak = self();
    AVAudioPlayer::initWithContentsOfURLOnWorker(
        entry->isLocalFile ? entry->path : entry->localPath,
        [weak, preparation, entry, playWhenPrepared](std::shared_ptr<AVAudioPlayer> player, const platform::OptError &) {
            auto s = weak.lock();
            if (!s || s->tornDown_ || s->preparation_ != preparation)
                return;
            s->clearLoadingRow();
            if (!player) {
                // Gone by the time its claim came: skipped as a missing file
                // is. A file that is there but does not open stays current,
                // and nothing plays.
                if (!s->isReadyToPlay(entry))
                    s->skipFailedFile();
                return;
            }
            s->player_ = std::move(player);
            s->player_->setVolume(s->volume_);
            s->player_->prepareToPlay();
            s->player_->setDelegate(std::static_pointer_cast<AVAudioPlayerDelegate>(s));
            // isPlaying_ is read now, not when the request began, so a press on the play button
            // while the file was being opened counts here.
            if (playWhenPrepared)
                s->play(s->playStatusBtn_.get());
            else if (s->isPlaying_)
                s->player_->play();
        });
}

void AudioPlayerView::setPlayImage(bool pause)
{
    if (playStatusBtn_)
        playStatusBtn_->setImageForState(MyImage::imageNamed(pause ? "audio_pause.png" : "audio_play.png"), UIControlStateNormal);
}

// Sets isPlaying_ even with no player at hand, which is how a start is noted for a file still
// being opened. The button argument is not used; the image goes to the current playStatusBtn_.
void AudioPlayerView::play(UIButton *)
{
    setPlayImage(true);
    if (player_)
        player_->play();
    if (playerStream_)
        playerStream_->play();
    isPlaying_ = true;
}

// Switches on isPlaying_, not on the state of the player. Both players are paused rather than
// stopped, so the second press goes on from the same place.
void AudioPlayerView::playOrStop()
{
    if (isPlaying_) {
        setPlayImage(false);
        if (player_)
            player_->pause();
        if (playerStream_)
            pauseSteamPlayer();
        isPlaying_ = false;
    } else {
        setPlayImage(true);
        if (player_)
            player_->play();
        if (playerStream_)
            playerStream_->play();
        isPlaying_ = true;
    }
}

void AudioPlayerView::stop()
{
    if (player_)
        player_->stop();
    if (playerStream_)
        stopStreamPlayer();
    isPlaying_ = false;
}

// Stops and also shows the play image; stop alone leaves the image as it is. step uses this form
// when the list has run out.
void AudioPlayerView::stopWithButton(UIButton *)
{
    setPlayImage(false);
    stop();
}

// Moves on after a file that is missing, fails to decode or gets no stream address. With three
// files, failures one and two step forward and the third stops playback. The count returns to 0
// then, so the next press gets a full round again. An empty list stops at once, since 1 >= 0.
void AudioPlayerView::skipFailedFile()
{
    ++consecutiveFailures_;
    if (consecutiveFailures_ >= files_.size()) {
        // Every file of the list failed in a row: going on would only go
        // round the list again.
        consecutiveFailures_ = 0;
        stopWithButton(playStatusBtn_.get());
        if (contentTableView_)
            contentTableView_->reloadData();
        return;
    }
    postStep(true);
}

// A press on the button or a file played to its end breaks the run of failures. That is why
// skipFailedFile calls postStep directly: going through here would reset its own count, and a list
// of missing files would go round without end.
void AudioPlayerView::nextTrack()
{
    consecutiveFailures_ = 0;
    postStep(true);
}

void AudioPlayerView::previousTrack()
{
    consecutiveFailures_ = 0;
    postStep(false);
}

// Puts the step on the main queue by way of a worker, so it runs after the caller has returned.
// Failures found inside prepareAudio thus do not nest one step in another, and a player's callback
// ends before that player is replaced. The sync to the main queue is made from the worker; made
// from the main thread itself it would deadlock.
void AudioPlayerView::postStep(bool forward)
{
    std::weak_ptr<AudioPlayerView> weak = self();
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default), [weak, forward] {
        platform::dispatch::sync(platform::dispatch::main(), [weak, forward] {
            if (auto s = weak.lock(); s && !s->tornDown_)
                s->step(forward);
        });
    });
}

void AudioPlayerView::step(bool forward)
{
    if (files_.empty())
        return;
    int last = int(files_.size()) - 1;
    // Shuffle ignores the direction: the previous button draws a new random file too. With repeat
    // off and the round used up there is nothing to draw, and playback stops.
    if (shuffle_) {
        auto entry = randomFile();
        if (!entry) {
            stopWithButton(playStatusBtn_.get());
            return;
        }
        // The draw gives an entry, but the table and currentEntry work by index, so its place in
        // files_ is looked up by pointer.
        for (size_t i = 0; i < files_.size(); ++i)
            if (files_[i] == entry)
                currentFileIndex_ = int(i);
    } else if (forward) {
        // With three files and index 2, repeat goes to 0; without it the index stays 2 and
        // playback stops, leaving the last row marked as current.
        if (currentFileIndex_ + 1 > last) {
            if (!repeatable_) {
                currentFileIndex_ = last;
                stopWithButton(playStatusBtn_.get());
                return;
            }
            currentFileIndex_ = 0;
        } else {
            ++currentFileIndex_;
        }
    } else {
        // The mirror case: from index 0, repeat goes to the last file, and without it the index
        // stays 0 and playback stops.
        if (currentFileIndex_ - 1 < 0) {
            if (!repeatable_) {
                currentFileIndex_ = 0;
                stopWithButton(playStatusBtn_.get());
                return;
            }
            currentFileIndex_ = last;
        } else {
            --currentFileIndex_;
        }
    }
    // The file plays once prepared when the player plays now.
    prepareAudio(files_[size_t(currentFileIndex_)]);
    // Reloaded after prepareAudio, so that the rows are drawn with the new current index and with
    // the spinner row it has just set.
    contentTableView_->reloadData();
    contentTableView_->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath::indexPathForRowInSection(currentFileIndex_, 0),
                                                                       UITableViewScrollPosition::None, true);
    updateUI();
}

// Draws without putting back, so an entry comes up once per round. When the round is used up,
// repeat fills it again from files_, and without repeat null tells step to stop.
KQMetadataPtr AudioPlayerView::randomFile()
{
    if (files_.empty())
        return nullptr;
    size_t index = 0;
    if (!shuffledFiles_.empty()) {
        // The remainder brings the number into range: with five entries left, 7 gives index 2, and
        // the next draw is taken over four. A single entry needs no draw, so no number is used up.
        index = shuffledFiles_.size() == 1 ? 0 : nextRandom() % uint32_t(shuffledFiles_.size());
    } else {
        if (!repeatable_)
            return nullptr;
        shuffledFiles_ = files_;
        index = nextRandom() % uint32_t(shuffledFiles_.size());
    }
    auto entry = shuffledFiles_[index];
    shuffledFiles_.erase(shuffledFiles_.begin() + std::ptrdiff_t(index));
    return entry;
}

// Saved at once because loadControlView reads both flags from the preferences at every rebuild; a
// flag changed in memory alone would fall back at the next layout.
void AudioPlayerView::saveFlag(const char *key, bool value)
{
    auto preferences = AppPreference::sharedAppPreference();
    preferences->setValueForKey(platform::PlistValue(value), key);
    preferences->save();
}

void AudioPlayerView::repeat(UIButton *button)
{
    repeatable_ = !repeatable_;
    if (button)
        button->setImageForState(MyImage::imageNamed(repeatable_ ? "audio_repeat.png" : "audio_no_repeat.png"), UIControlStateNormal);
    saveFlag(kMusicRepeat, repeatable_);
}

void AudioPlayerView::shuffle(UIButton *button)
{
    shuffle_ = !shuffle_;
    if (button)
        button->setImageForState(MyImage::imageNamed(shuffle_ ? "audio_shuffle.png" : "audio_no_shuffle.png"), UIControlStateNormal);
    saveFlag(kMusicShuffle, shuffle_);
}

// Entries marked local are checked at path, others at localPath, the same choice prepareAudio
// makes when it opens the file. An empty path means there is nothing on disk yet and counts as not
// ready.
bool AudioPlayerView::isReadyToPlay(const KQMetadataPtr &entry) const
{
    const std::string &file = entry->isLocalFile ? entry->path : entry->localPath;
    return !file.empty() && platform::fs::existsAtPath(file);
}

// Asks for an address; the answer comes to didLoadStreamableURLForFileError, where playback
// starts. The former request is cancelled before its holder is replaced, so a quick change of
// track does not leave two under way.
void AudioPlayerView::openStreamFile(const KQMetadataPtr &entry)
{
    if (wrapperProxy_)
        wrapperProxy_->cancel();
    wrapperProxy_ = WrapperPorxy::initWithServerInfoDelegate(serverInfo_, std::static_pointer_cast<WrapperPorxyDelegate>(self()));
    wrapperProxy_->loadStreamableURLForFile(entry);
}

// The row number is stored as well as the spinner being set, because a row scrolled out of sight
// has no cell. The table then draws the spinner from the number when the row comes back.
void AudioPlayerView::showLoadingRow()
{
    showLoadingInRow_ = currentFileIndex_;
    if (auto cell = contentTableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(currentFileIndex_, 0)))
        cell->setAccessoryView(makeRowSpinner());
}

// The index may have moved since the spinner was set, as step changes it before prepareAudio, so
// the remembered row is cleared first. The current row is cleared only if its accessory carries
// the spinner's tag. The value -1 stands for no loading row.
void AudioPlayerView::clearLoadingRow()
{
    if (showLoadingInRow_ >= 0) {
        if (auto cell = contentTableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(showLoadingInRow_, 0)))
            cell->setAccessoryView(nullptr);
    }
    if (auto cell = contentTableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(currentFileIndex_, 0)))
        if (cell->accessoryView() && cell->accessoryView()->tag() == kLoadingSpinnerTag)
            cell->setAccessoryView(nullptr);
    showLoadingInRow_ = -1;
}

void AudioPlayerView::pauseSteamPlayer()
{
    endStream(false);
}

void AudioPlayerView::stopStreamPlayer()
{
    endStream(true);
}

// Shared by pause and stop. A pause keeps the stream's place, a stop ends it; both take the
// spinner away and mark the view as not playing.
void AudioPlayerView::endStream(bool stop)
{
    if (!playerStream_)
        return;
    clearLoadingRow();
    // Cleared first: the finish notification the stop causes is ignored.
    isPlaying_ = false;
    if (stop)
        playerStream_->stop();
    else
        playerStream_->pause();
}

void AudioPlayerView::updateUI()
{
    // Only the viewer pane is told; the Now Playing screen leaves no
    // delegate.
    if (auto delegate = pageDelegate_.lock())
        if (auto entry = currentEntry())
            delegate->didPlayingFile(entry);
}

// The answer to openStreamFile. An error, a missing address and an empty one are treated alike, as
// a failed file. Otherwise playback starts without asking isPlaying_, which prepareAudio cleared
// when it stopped the stream before.
void AudioPlayerView::didLoadStreamableURLForFileError(const std::optional<std::string> &url,
                                                       const std::optional<std::string> &, const platform::OptError &error)
{
    if (!playerStream_ || tornDown_)
        return;
    if (error || !url || url->empty()) {
        // No address to play: the file failed like a missing one. No
        // content is set, no spinner stays, the play image shows.
        clearLoadingRow();
        isPlaying_ = false;
        setPlayImage(false);
        skipFailedFile();
        return;
    }
    playerStream_->setContentURL(*url);
    // A stream's loudness is set through musicPlayer_, not through volume_ as a file's is, so the
    // slider takes its position from there.
    if (auto slider = std::dynamic_pointer_cast<UISlider>(viewWithTag(kVolumeSliderTag)))
        slider->setValue(musicPlayer_->volume());
    playerStream_->prepareToPlay();
    playerStream_->play();
    // The address is known but no sound has loaded yet. The spinner stays until
    // streamPlayerLoadStateChanged or a stop clears it.
    showLoadingRow();
    isPlaying_ = true;
    setPlayImage(true);
}

// A player that has been replaced may still report its end; the comparison keeps that from
// skipping the new file. The success flag is ignored, so an end reported as unsuccessful also
// moves on.
void AudioPlayerView::audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<AVAudioPlayer> &player, bool)
{
    if (player != player_)
        return;
    nextTrack();
}

// Counts as a failure, unlike a normal end, so a list in which no file decodes comes to a stop
// after one round.
void AudioPlayerView::audioPlayerDecodeErrorDidOccurError(const std::shared_ptr<AVAudioPlayer> &player,
                                                          const platform::Error &)
{
    if (player != player_)
        return;
    skipFailedFile();
}

void AudioPlayerView::streamPlayerLoadStateChanged(const platform::Notification &)
{
    int state = playerStream_->loadState();
    if (state == MPMovieLoadStatePlayable) {
        isPlaying_ = true;
        setPlayImage(true);
    }
    if (state == 2 || state == 3) {
        // The stream has loaded, so the run of failures is over. Its length is known now too, and
        // is written straight into the row's cell, if the row is in sight.
        consecutiveFailures_ = 0;
        clearLoadingRow();
        if (auto cell = contentTableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(currentFileIndex_, 0))) {
            cell->detailTextLabel()->setText(rowDurationText(playerStream_->duration()));
            cell->detailTextLabel()->setTextColor(UIColor::whiteColor());
        }
    }
}

void AudioPlayerView::streamPlayerDidFinishPlaying(const platform::Notification &notification)
{
    // endStream clears isPlaying_ before it stops or pauses, so an end that the view caused itself
    // returns here. Clearing the flag below also makes a second notification for the same end
    // harmless.
    if (!isPlaying_)
        return;
    isPlaying_ = false;
    // A notification without a reason counts as a normal end. A reason that is present must hold
    // an int, or any_cast throws. Reasons other than a normal end or an error leave the list where
    // it is.
    int reason = MPMovieFinishReasonPlaybackEnded;
    if (auto it = notification.userInfo.find(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey); it != notification.userInfo.end())
        reason = std::any_cast<int>(it->second);
    if (reason == MPMovieFinishReasonPlaybackEnded)
        nextTrack();
    else if (reason == MPMovieFinishReasonPlaybackError)
        skipFailedFile();
}

// --- Seek bar

double AudioPlayerView::currentTime() const
{
    // The file player comes first. While a file is being opened both pointers are null, and the
    // time and the length read 0.
    if (player_)
        return player_->currentTime();
    if (playerStream_)
        return playerStream_->currentPlaybackTime();
    return 0;
}

double AudioPlayerView::duration() const
{
    if (player_)
        return player_->duration();
    if (playerStream_)
        return playerStream_->duration();
    return 0;
}

// Ticks every 0.9 s on the main queue for as long as the generation stays the same. Stopping and
// starting again goes from 1 to 2 to 3, so a tick left over from the first run ends itself instead
// of doubling the updates. A second start while the timer runs does nothing.
void AudioPlayerView::startTimer()
{
    if (timerRunning())
        return;
    uint64_t generation = ++timerGeneration_;
    std::weak_ptr<AudioPlayerView> weak = self();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [weak, generation, tickRef = std::weak_ptr<std::function<void()>>(tick)] {
        auto s = weak.lock();
        if (!s || s->timerGeneration_ != generation)
            return;
        s->updateSeekBar();
        // The function knows itself only weakly, as a strong reference would keep it alive for
        // ever. The queued block holds the strong one, so the function is freed once no further
        // tick is queued.
        if (auto next = tickRef.lock())
            platform::dispatch::after(platform::dispatch::main(), kSeekBarInterval, [next] { (*next)(); });
    };
    platform::dispatch::after(platform::dispatch::main(), kSeekBarInterval, [tick] { (*tick)(); });
}

void AudioPlayerView::stopTimer()
{
    if (timerRunning())
        ++timerGeneration_;
}

void AudioPlayerView::updateSeekBar()
{
    // Set while a finger holds the time slider; otherwise a tick would pull the knob back to the
    // playing position during the drag.
    if (stopUpdateSeekBar_)
        return;
    double c = currentTime(), d = duration();
    if (auto slider = std::dynamic_pointer_cast<UISlider>(viewWithTag(kTimeSliderTag))) {
        // The maximum goes first because a slider limits its value to its range: against a maximum
        // still at 1, a position of 65 would be cut to 1.
        slider->setMaximumValue(float(std::max(d, 0.0)));
        slider->setValue(float(std::max(c, 0.0)));
    }
    if (auto label = std::dynamic_pointer_cast<UILabel>(viewWithTag(kElapsedLabelTag)))
        label->setText(elapsedText(c));
    if (auto label = std::dynamic_pointer_cast<UILabel>(viewWithTag(kRemainingLabelTag)))
        label->setText(remainingText(d - c));
}

// --- Table

int AudioPlayerView::tableViewNumberOfRowsInSection(UITableView &, int)
{
    return int(files_.size());
}

// Cells are reused from other rows, so the image, background, accessory and duration are set in
// both cases, also to nothing. Otherwise the mark of the current row would turn up on a row that
// took over its cell.
UITableViewCellPtr AudioPlayerView::tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "Cell");
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        cell->setBackgroundColor(UIColor::clearColor());
        cell->textLabel()->setTextColor(UIColor::whiteColor());
        cell->detailTextLabel()->setTextColor(UIColor::whiteColor());
    }
    const auto &entry = files_[size_t(indexPath.row)];
    cell->textLabel()->setText(entryTitle(entry));
    if (indexPath.row == currentFileIndex_) {
        cell->imageView()->setImage(MyImage::imageNamed("head_phone.png"));
        auto background = std::make_shared<UIView>(cell->bounds());
        background->setBackgroundColor(UIColor::colorWithRedGreenBlueAlpha(0.45, 0.658, 0.945, 1));
        cell->setBackgroundView(background);
    } else {
        cell->imageView()->setImage(MyImage::imageNamed("music_bar.png"));
        cell->setBackgroundView(nullptr);
    }
    cell->setAccessoryView(indexPath.row == showLoadingInRow_ ? makeRowSpinner() : nullptr);
    if (entry->audioDuration) {
        cell->detailTextLabel()->setText(rowDurationText(*entry->audioDuration));
    } else {
        cell->detailTextLabel()->setText("");
        // Starts the probe and returns; the text stays empty until the result is written into the
        // row.
        readDuration(entry, indexPath.row);
    }
    return cell;
}

void AudioPlayerView::readDuration(const KQMetadataPtr &entry, int row)
{
    // insert reports whether the entry is new to the set. Rows are drawn again at every reload and
    // scroll, and without this check each drawing would start another probe of the same file.
    if (!durationJobs_.insert(entry.get()).second)
        return;
    std::string file = entry->isLocalFile ? entry->path : (entry->localPath.empty() ? entry->path : entry->localPath);
    bool ready = isReadyToPlay(entry);
    std::weak_ptr<AudioPlayerView> weak = self();
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default), [weak, entry, file, ready, row] {
        if (!ready)
            return; // a streamed file: its duration comes with its stream
        std::optional<double> seconds;
        platform::FileCoordinator coordinator;
        // The block captures locals by reference, which works because the read is finished when
        // the call returns; seconds is tested right after it. If the probe fails it stays empty
        // and the row keeps its blank text.
        coordinator.coordinateReadingItemAtURL(file, 0, [&](const std::string &path) {
            platform::media::MediaInfo info;
            platform::Error error;
            if (platform::media::probeMedia(path, &info, &error))
                seconds = info.duration;
        });
        if (!seconds)
            return;
        // The entry is shared with the browser's list and read on the main
        // thread: it is written there, together with the row's text.
        platform::dispatch::sync(platform::dispatch::main(), [weak, entry, seconds, row] {
            // Stored before the view is checked: the block holds the entry itself, so the duration
            // is kept even if the view has gone.
            entry->audioDuration = seconds;
            auto s = weak.lock();
            if (!s || s->tornDown_)
                return;
            // The list may have changed during the probe. The row number alone is not enough, so
            // the entry at that place must still be the one probed.
            if (row < int(s->files_.size()) && s->files_[size_t(row)] == entry)
                if (auto cell = s->contentTableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)))
                    cell->detailTextLabel()->setText(rowDurationText(*seconds));
        });
    });
}

void AudioPlayerView::tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= int(files_.size()))
        return;
    // With repeat off, a finished shuffle round leaves the pool empty, and the next step would
    // stop playback. Choosing a file by hand starts a new round.
    if (shuffle_ && !repeatable_ && shuffledFiles_.empty())
        shuffledFiles_ = files_;
    // Done while currentFileIndex_ still names the old row; after the next line that row could no
    // longer be found this way.
    if (auto cell = contentTableView_->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(currentFileIndex_, 0)))
        cell->setAccessoryView(nullptr);
    currentFileIndex_ = indexPath.row;
    consecutiveFailures_ = 0;
    // A selected file plays once prepared.
    prepareAudio(files_[size_t(currentFileIndex_)], true);
    contentTableView_->reloadData();
    updateUI();
}

// --- Layout

void AudioPlayerView::loadContentView()
{
    CGRect b = bounds();
    contentTableView_ = std::make_shared<UITableView>(CGRectMake(0, 0, b.size.width, b.size.height - controlViewHeight_),
                                                      UITableViewStyle::Plain);
    contentTableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    contentTableView_->setBackgroundColor(UIColor::clearColor());
    contentTableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentTableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self()));
    contentTableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self()));
    addSubview(contentTableView_);
}

// Builds the controls anew at every layout, since their frames are worked out from the current
// width. State that must outlive this belongs in members or preferences, not in the controls.
void AudioPlayerView::layoutSubviews()
{
    loadControlView();
}

// The view holds its buttons, so an action that held the view strongly would form a cycle and the
// view would never be destroyed. The weak reference is locked for the length of one action.
std::shared_ptr<UIButton> AudioPlayerView::makeButton(const std::string &image,
                                                      std::function<void(AudioPlayerView &, UIButton &)> action)
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setImageForState(MyImage::imageNamed(image), UIControlStateNormal);
    std::weak_ptr<AudioPlayerView> weak = self();
    button->addTarget(
        [weak, action](UIControl &sender) {
            if (auto s = weak.lock())
                action(*s, static_cast<UIButton &>(sender));
        },
        UIControlEventTouchUpInside);
    return button;
}

// Rebuilds the whole control area from the saved flags, isPlaying_, volume_ and the detector's
// answer. Since the old area is thrown away, playStatusBtn_, seekBar_ and volumeBar_ point to new
// objects afterwards, and the seek strip is the one on show again.
void AudioPlayerView::loadControlView()
{
    auto preferences = AppPreference::sharedAppPreference();
    repeatable_ = preferences->boolForKey(kMusicRepeat);
    shuffle_ = preferences->boolForKey(kMusicShuffle);

    CGRect b = bounds();
    // viewWithTag looks at the view itself before its children, so the second test keeps this view
    // from removing itself if it bears the same tag.
    if (auto old = viewWithTag(kControlViewTag); old && old.get() != this)
        old->removeFromSuperview();
    contentTableView_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height - controlViewHeight_));

    auto control = std::make_shared<UIView>(CGRectMake(0, b.size.height - controlViewHeight_, b.size.width, controlViewHeight_));
    control->setTag(kControlViewTag);
    control->setBackgroundColor(CommonUtils::isIOS7orLater() ? UIColor::whiteColor() : UIColor::colorWithWhiteAlpha(0.129, 0.7));
    control->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    auto line = std::make_shared<UIView>(CGRectMake(0, 0, b.size.width, 0.7));
    line->setBackgroundColor(UIColor::blackColor());
    control->addSubview(line);

    std::vector<std::shared_ptr<UIView>> buttons;
    buttons.push_back(makeButton(repeatable_ ? "audio_repeat.png" : "audio_no_repeat.png",
                                 [](AudioPlayerView &v, UIButton &b) { v.repeat(&b); }));
    buttons.push_back(makeButton("audio_rewind.png", [](AudioPlayerView &v, UIButton &) { v.previousTrack(); }));
    playStatusBtn_ = makeButton(isPlaying_ ? "audio_pause.png" : "audio_play.png", [](AudioPlayerView &v, UIButton &) { v.playOrStop(); });
    buttons.push_back(playStatusBtn_);
    buttons.push_back(makeButton("audio_forward.png", [](AudioPlayerView &v, UIButton &) { v.nextTrack(); }));
    buttons.push_back(makeButton(shuffle_ ? "audio_shuffle.png" : "audio_no_shuffle.png",
                                 [](AudioPlayerView &v, UIButton &b) { v.shuffle(&b); }));
    if (AirPlayDetector::defaultDetector()->isAirPlayAvailable()) {
        auto route = MPVolumeView::create(CGRectMake(0, 0, kButtonSize, kButtonSize));
        route->setShowsVolumeSlider(false);
        route->setShowsRouteButton(true);
        route->setRouteButtonImageForState(UIImage::imageNamed("airplay.png"), UIControlStateNormal);
        buttons.push_back(route);
    }
    double n = double(buttons.size());
    // Shares out the width left by the buttons and both margins. At width 320 with five buttons,
    // and were space_ 10, the gap is (320 - 160 - 20) / 4 = 35: the buttons start at 10, 77, 144,
    // 211 and 278, and the last ends at 310. There are at least five buttons, so the divisor is
    // never zero.
    double gap = (b.size.width - kButtonSize * n - 2 * space_) / (n - 1);
    for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->setFrame(CGRectMake(space_ + double(i) * (gap + kButtonSize), 5, kButtonSize, kButtonSize));
        control->addSubview(buttons[i]);
    }
    // Must come before the strips are loaded: both look the control view up by its tag below this
    // view, and updateSeekBar finds the slider and labels the same way.
    addSubview(control);
    loadSeekBar();
    loadVolumeBar();
    updateSeekBar();
}

// Lays the strip along the bottom of the control view. At width 320 the slider runs from 75 to
// 203, the remaining time from 203 to 268, and the switch button starts at 278.
void AudioPlayerView::loadSeekBar()
{
    auto control = viewWithTag(kControlViewTag);
    double width = bounds().size.width;
    seekBar_ = std::make_shared<UIView>(CGRectMake(0, controlViewHeight_ - kBarHeight, width, kBarHeight));
    auto elapsed = std::make_shared<UILabel>(CGRectMake(10, 0, 65, 30));
    elapsed->setText("0:00:00");
    elapsed->setTextAlignment(NSTextAlignment::Center);
    elapsed->setTag(kElapsedLabelTag);
    elapsed->setTextColor(labelColor());
    auto slider = std::make_shared<UISlider>(CGRectMake(75, 0, width - 2 * 75 - 10 - kButtonSize, 30));
    slider->setTag(kTimeSliderTag);
    // The slider reports its value once, on release, so a drag causes a single seek and not one
    // for every point it passes.
    slider->setContinuous(false);
    std::weak_ptr<AudioPlayerView> weak = self();
    slider->addTarget(
        [weak](UIControl &) {
            if (auto s = weak.lock())
                s->stopUpdateSeekBar_ = true;
        },
        UIControlEventTouchDown);
    // Release inside and outside the slider both count, or a finger lifted beside it would leave
    // the seek bar frozen.
    slider->addTarget(
        [weak](UIControl &) {
            if (auto s = weak.lock())
                s->stopUpdateSeekBar_ = false;
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
    slider->addTarget(
        [weak](UIControl &sender) {
            auto s = weak.lock();
            if (!s)
                return;
            // The slider's maximum is the duration in seconds, set by updateSeekBar, so its value
            // is a time and needs no scaling.
            double value = static_cast<UISlider &>(sender).value();
            if (s->player_)
                s->player_->setCurrentTime(value);
            else if (s->playerStream_)
                s->playerStream_->setCurrentPlaybackTime(value);
        },
        UIControlEventValueChanged);
    auto remaining = std::make_shared<UILabel>(CGRectMake(width - 20 - 65 - kButtonSize, 0, 65, 30));
    remaining->setText("-0:00:00");
    remaining->setTag(kRemainingLabelTag);
    remaining->setTextColor(labelColor());
    auto switcher = makeButton("switcher.png", [](AudioPlayerView &v, UIButton &) { v.showVolumeBar(); });
    switcher->setFrame(CGRectMake(width - 42, 0, kButtonSize, kButtonSize));
    seekBar_->addSubview(elapsed);
    seekBar_->addSubview(slider);
    seekBar_->addSubview(remaining);
    seekBar_->addSubview(switcher);
    control->addSubview(seekBar_);
}

void AudioPlayerView::loadVolumeBar()
{
    auto control = viewWithTag(kControlViewTag);
    double width = bounds().size.width;
    // Placed just below the control view's lower edge, so it starts hidden; swapBars brings it up.
    // At width 320 its slider ends at 231, the loud icon starts at 236 and the switch button at
    // 278.
    volumeBar_ = std::make_shared<UIView>(CGRectMake(0, controlViewHeight_, width, kBarHeight));
    auto down = std::make_shared<UIImageView>(MyImage::imageNamed("audio_volume_down.png"));
    down->setFrame(CGRectMake(10, 0, kButtonSize, kButtonSize));
    auto slider = std::make_shared<UISlider>(CGRectMake(37, 0, width - 3 * 42, 30));
    slider->setTag(kVolumeSliderTag);
    slider->setValue(volume_);
    std::weak_ptr<AudioPlayerView> weak = self();
    slider->addTarget(
        [weak](UIControl &sender) {
            auto s = weak.lock();
            if (!s)
                return;
            float value = static_cast<UISlider &>(sender).value();
            // A file's loudness is set on its own player, a stream's through musicPlayer_. With
            // neither present volume_ keeps its value, and that old value is what gets saved.
            if (s->player_) {
                s->volume_ = value;
                s->player_->setVolume(value);
            } else if (s->playerStream_) {
                s->volume_ = value;
                s->musicPlayer_->setVolume(value);
            }
            auto preferences = AppPreference::sharedAppPreference();
            preferences->setValueForKey(platform::PlistValue(double(s->volume_)), kMusicVolume);
            preferences->save();
        },
        UIControlEventValueChanged);
    auto up = std::make_shared<UIImageView>(MyImage::imageNamed("audio_volume_up.png"));
    up->setFrame(CGRectMake(width - 84, 0, kButtonSize, kButtonSize));
    auto switcher = makeButton("switcher.png", [](AudioPlayerView &v, UIButton &) { v.showSeekBar(); });
    switcher->setFrame(CGRectMake(width - 42, 0, kButtonSize, kButtonSize));
    volumeBar_->addSubview(down);
    volumeBar_->addSubview(slider);
    volumeBar_->addSubview(up);
    volumeBar_->addSubview(switcher);
    control->addSubview(volumeBar_);
}

void AudioPlayerView::showVolumeBar()
{
    swapBars(seekBar_, volumeBar_);
}

void AudioPlayerView::showSeekBar()
{
    swapBars(volumeBar_, seekBar_);
}

// Trades the places of the two strips, so the same code serves both directions. Were the control
// view 80 high, the seek strip's centre would be at 60 and the volume strip's at 100; afterwards
// the two are exchanged. Both centres are read first, because the animation changes the one it
// starts from.
void AudioPlayerView::swapBars(const std::shared_ptr<UIView> &leaving, const std::shared_ptr<UIView> &coming)
{
    // The shown strip moves to the hidden one's place in 0.5 s, then the
    // hidden one to the shown one's former place in 0.5 s.
    CGPoint shownCentre = leaving->center();
    CGPoint hiddenCentre = coming->center();
    // A layout between the two halves may replace the strips. The weak reference lets the second
    // half fall away instead of keeping a discarded strip alive.
    std::weak_ptr<UIView> weakComing = coming;
    UIView::animateWithDurationAnimationsCompletion(
        0.5, [&] { leaving->setCenter(hiddenCentre); },
        [weakComing, shownCentre](bool) {
            if (auto view = weakComing.lock())
                UIView::animateWithDurationAnimations(0.5, [&] { view->setCenter(shownCentre); });
        });
}

// Gives the state in one line, such as "audio playing song.mp3 0:01:05 -0:02:15 repeat" for a
// position of 65 s in a file of 200 s. The name is left out when no entry is current, and the
// flags appear only when set.
std::string AudioPlayerView::consoleText() const
{
    std::string text = "audio ";
    text += isPlaying_ ? "playing" : "stopped";
    if (auto entry = currentEntry())
        text += " " + entry->name;
    double c = currentTime(), d = duration();
    text += " " + elapsedText(c) + " " + remainingText(d - c);
    if (repeatable_)
        text += " repeat";
    if (shuffle_)
        text += " shuffle";
    return text;
}
