/*
 * Wraps a player object in a view and builds a fresh player for each URL. The factory sets the
 * audio category and the source type, then calls prepareToPlay, which silences the shared music,
 * swaps the player, registers two observers and lays a spinner over the picture. The observers
 * lead the player's notifications back to the view: either kind takes the spinner away, and a
 * finish caused by a playback error also raises the alert. The destructor removes the observers
 * and stops the player.
 */
#include "viewer/MoviePlayerView.h"

#include "platform/media/AVAudioSession.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/uikit/UIProgressView.h"
#include "util/CommonUtils.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/AudioPlayerView.h"

std::shared_ptr<MoviePlayerView> MoviePlayerView::initWithFrameWithFileURLWithMovieSourceType(CGRect frame,
                                                                                             const std::string &url,
                                                                                             int sourceType)
{
    // Made in two steps because prepareToPlay calls shared_from_this, which needs a shared_ptr to
    // own the view already; the constructor could not call it.
    std::shared_ptr<MoviePlayerView> view(new MoviePlayerView(frame));
    AVAudioSession::sharedInstance().setCategory(AVAudioSessionCategoryPlayback);
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Must come before prepareToPlay, which passes it to the new player. For the same reason a
    // later setMovieSourceType counts only from the next prepareToPlay.
    view->movieSourceType_ = sourceType;
    view->prepareToPlay(url);
    return view;
}

MoviePlayerView::~MoviePlayerView()
{
    auto &center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(finishObserver_);
    center.removeObserver(loadObserver_);
    if (moviePlayer_) {
        moviePlayer_->stop();
        moviePlayer_->view()->removeFromSuperview();
    }
}

void MoviePlayerView::prepareToPlay(const std::string &url)
{
    auto &holder = AudioNowPlaying::sharedAudioNowPlaying();
    if (auto music = holder.audioPlayerView())
        music->stop();
    holder.setAudioPlayerView(nullptr);

    auto &center = platform::NotificationCenter::defaultCenter();
    // On a repeated call the old observers go before their tokens are overwritten below; after
    // that they could no longer be removed.
    center.removeObserver(finishObserver_);
    center.removeObserver(loadObserver_);
    if (moviePlayer_)
        moviePlayer_->view()->removeFromSuperview();
    moviePlayer_ = MPMoviePlayerController::create();
    moviePlayer_->setMovieSourceType(movieSourceType_);
    moviePlayer_->setAllowsAirPlay(true);
    moviePlayer_->setContentURL(url);
    moviePlayer_->setShouldAutoplay(true);
    moviePlayer_->setControlStyle(MPMovieControlStyle::Embedded);
    moviePlayer_->view()->setFrame(bounds());
    moviePlayer_->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    // Held weakly by the observers: a strong reference would keep the view alive, and the
    // destructor that removes them would not run.
    std::weak_ptr<MoviePlayerView> weak = std::static_pointer_cast<MoviePlayerView>(shared_from_this());
    MPMoviePlayerController *player = moviePlayer_.get();
    // Lets through only this player's notifications, so another movie's events do not touch this
    // view. The raw pointer keeps the observers from owning the player.
    auto mine = [player](const platform::Notification &n) { return MPMoviePlayerController::isSender(n, player); };
    finishObserver_ = center.addObserver(MPMoviePlayerPlaybackDidFinishNotification, [weak, mine](const platform::Notification &n) {
        if (auto self = weak.lock(); self && mine(n))
            self->streamPlayerDidFinishPlaying(n);
    });
    loadObserver_ = center.addObserver(MPMoviePlayerLoadStateDidChangeNotification, [weak, mine](const platform::Notification &n) {
        if (auto self = weak.lock(); self && mine(n))
            self->streamPlayerLoadStateChanged(n);
    });
    addSubview(moviePlayer_->view());
    moviePlayer_->prepareToPlay();

    CGRect b = bounds();
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    // Centres a 100 x 100 square: bounds of 320 x 480 at the origin give x = 160 - 50 = 110 and y
    // = 240 - 50 = 190.
    spinner->setFrame(CGRectMake(b.origin.x + b.size.width / 2 - 50, b.origin.y + b.size.height / 2 - 50, 100, 100));
    spinner->setTag(kSpinnerTag);
    spinner->startAnimating();
    // Added after the player's view, so that it lies in front of it.
    addSubview(spinner);
}

void MoviePlayerView::removeSpinner()
{
    // viewWithTag also looks at the receiver, so the last test stops the view from removing itself
    // if it carries the same tag. With the spinner already gone, nothing happens.
    if (auto spinner = viewWithTag(kSpinnerTag); spinner && spinner.get() != this)
        spinner->removeFromSuperview();
}

void MoviePlayerView::streamPlayerLoadStateChanged(const platform::Notification &)
{
    removeSpinner();
}

void MoviePlayerView::streamPlayerDidFinishPlaying(const platform::Notification &notification)
{
    removeSpinner();
    auto it = notification.userInfo.find(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey);
    // A notification without a reason shows no alert. A reason stored as anything but an int would
    // make any_cast throw.
    if (it != notification.userInfo.end() && std::any_cast<int>(it->second) == MPMovieFinishReasonPlaybackError)
        CommonUtils::showMessageBoxWithTitleMessage("Error", "The movie's file format isn't recognized.");
}

std::string MoviePlayerView::consoleText() const
{
    if (!moviePlayer_)
        return "movie none";
    const char *state = moviePlayer_->playbackState() == MPMoviePlaybackStatePlaying  ? "playing"
                        : moviePlayer_->playbackState() == MPMoviePlaybackStatePaused ? "paused"
                                                                                       : "stopped";
    // Replaces only "playing": a paused or stopped movie keeps its word even while its load state
    // is unknown.
    if (moviePlayer_->loadState() == MPMovieLoadStateUnknown && moviePlayer_->playbackState() == MPMoviePlaybackStatePlaying)
        state = "loading";
    return std::string("movie ") + state + " " + AudioPlayerView::elapsedText(moviePlayer_->currentPlaybackTime()) + " / " +
           AudioPlayerView::elapsedText(moviePlayer_->duration());
}
