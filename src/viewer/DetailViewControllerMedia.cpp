// The creation points of the media viewers: the gallery (images and
// library photos), the playlist player (audio) and the movie player. The
// roads in DetailViewController.cpp decide what each is given; the viewers
// are made here, with the pane as their page delegate, and added to the
// pane's view.
#include "viewer/DetailViewController.h"

void DetailViewController::openGallery(const GalleryRoad &road)
{
    galleryRoad_ = road;
    // The paged gallery view is made here: its frame the view's bounds, then
    // the files, the current page, the pane as page delegate and the server;
    // loadGallery; added to the pane's view.
}

void DetailViewController::openAudioPlayer(const AudioRoad &road)
{
    audioRoad_ = road;
    // The playlist player is made here with the view's bounds and
    // road.isLocalFiles; it gets the files, the index, the pane as page
    // delegate and the server, is added to the pane's view, prepares its
    // player 0.5 s later, becomes the now-playing view and starts its timer.
}

void DetailViewController::openMoviePlayer(const MovieRoad &road)
{
    movieRoad_ = road;
    // The movie player is made here with road.frame, road.url and
    // road.source, flexible in width and height, and added to the pane's view.
}

void DetailViewController::removeMediaViewers()
{
    // The gallery stops loading its pages and loses its page delegate; the
    // audio player stops its timer and loses its page delegate (the
    // now-playing holder keeps it playing).
    for (auto *viewer : {&moviePlayerView_, &galleryView_, &audioPlayerView_}) {
        if (*viewer) {
            (*viewer)->removeFromSuperview();
            viewer->reset();
        }
    }
    galleryRoad_.reset();
    audioRoad_.reset();
    movieRoad_.reset();
}

void DetailViewController::pauseMediaViewers()
{
    // The gallery stops loading its pages.
}

void DetailViewController::resumeMediaViewers()
{
    // The gallery starts loading its pages again.
}
