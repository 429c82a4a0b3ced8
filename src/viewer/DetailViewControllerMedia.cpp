#include "viewer/DetailViewController.h"

void DetailViewController::openGallery(const GalleryRoad &road) { galleryRoad_ = road; }
void DetailViewController::openAudioPlayer(const AudioRoad &road) { audioRoad_ = road; }
void DetailViewController::openMoviePlayer(const MovieRoad &road) { movieRoad_ = road; }
void DetailViewController::removeMediaViewers() {}
