// The creation points of the media viewers: the gallery (images and
// library photos), the playlist player (audio) and the movie player. The
// roads in DetailViewController.cpp decide what each is given; the viewers
// are made here, with the pane as their page delegate, and added to the
// pane's view.
#include "viewer/DetailViewController.h"

#include "platform/dispatch/Dispatch.h"
#include "viewer/AudioNowPlaying.h"

namespace {
// The playlist player prepares its first file this long after it is shown.
constexpr double kPreparePlayerDelay = 0.5;
}

void DetailViewController::openGallery(const GalleryRoad &road)
{
    galleryRoad_ = road;
    auto gallery = PhotoGalleryScrollView::initWithFrame(view()->bounds());
    gallery->setFiles(road.files);
    gallery->setCurrentPage(road.currentPage);
    gallery->setPageDelegate(weakAs<PageScrollViewDelegate>());
    gallery->setServerInfo(road.serverInfo);
    gallery->loadGallery();
    view()->addSubview(gallery);
    galleryView_ = std::move(gallery);
}

void DetailViewController::openAudioPlayer(const AudioRoad &road)
{
    audioRoad_ = road;
    auto player = AudioPlayerView::initWithFrameIsLocalFiles(view()->bounds(), road.isLocalFiles);
    player->setFiles(road.files);
    player->setCurrentFileIndex(road.currentFileIndex);
    player->setPageDelegate(weakAs<PageScrollViewDelegate>());
    player->setServerInfo(road.serverInfo);
    view()->addSubview(player);
    // The player may be gone (the pane cleared, another file opened) when
    // the time comes; then nothing is prepared.
    std::weak_ptr<AudioPlayerView> weakPlayer = player;
    platform::dispatch::after(platform::dispatch::main(), kPreparePlayerDelay, [weakPlayer] {
        if (auto strong = weakPlayer.lock())
            strong->preparePlayer();
    });
    AudioNowPlaying::sharedAudioNowPlaying().setAudioPlayerView(player);
    player->startTimer();
    audioPlayerView_ = std::move(player);
}

void DetailViewController::openMoviePlayer(const MovieRoad &road)
{
    movieRoad_ = road;
    auto movie = MoviePlayerView::initWithFrameWithFileURLWithMovieSourceType(road.frame, road.url,
                                                                             static_cast<int>(road.source));
    movie->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(movie);
    moviePlayerView_ = std::move(movie);
    // The movie stopped the music and emptied the now-playing holder: the
    // bar loaded for this file no longer offers the way back to it.
    loadRightNavbar();
}

void DetailViewController::removeMediaViewers()
{
    // The gallery stops loading its pages and loses its page delegate; the
    // audio player stops its timer and loses its page delegate (the
    // now-playing holder keeps it playing).
    if (galleryView_) {
        galleryView_->stopLoadingPages();
        galleryView_->setPageDelegate({});
    }
    if (audioPlayerView_) {
        audioPlayerView_->stopTimer();
        audioPlayerView_->setPageDelegate({});
    }
    auto drop = [](auto &viewer) {
        if (viewer) {
            viewer->removeFromSuperview();
            viewer.reset();
        }
    };
    drop(moviePlayerView_);
    drop(galleryView_);
    drop(audioPlayerView_);
    galleryRoad_.reset();
    audioRoad_.reset();
    movieRoad_.reset();
}

void DetailViewController::pauseMediaViewers()
{
    if (galleryView_)
        galleryView_->stopLoadingPages();
    // The seek bar follows the music only while the pane shows the player.
    if (audioPlayerView_)
        audioPlayerView_->stopTimer();
}

void DetailViewController::resumeMediaViewers()
{
    if (galleryView_)
        galleryView_->startLoadingPages();
    if (audioPlayerView_)
        audioPlayerView_->startTimer();
}

void DetailViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from)
{
    UIViewController::didRotateFromInterfaceOrientation(from);
    if (galleryView_)
        galleryView_->layoutPageViews();
    textViewDidRotate();
}
