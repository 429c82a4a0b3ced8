// What the photo library shows of a video file: its length, read by the
// demuxer, and its first frame, decoded (that picture only) when an image
// is asked for and handed to libvips to scale. installVideoFactsProvider
// hands both readers to the photo library at start.
//
// Threads: any (the library asks from its own queue).
#pragma once

#include "platform/photos/AssetsLibrary.h"

#include <string>

namespace platform::media {

// The file's duration when the demuxer can open it and tells one.
ALVideoFacts videoFactsForFile(const std::string &path);
// The first frame, turned upright as the stream's display matrix asks and
// scaled down so that its longer side is at most maxPixels; none when the file holds no video or its first picture does not
// decode whole.
UIImagePtr firstFrameForFile(const std::string &path, int maxPixels);
// ALAssetsLibrary::setVideoFactsProvider(videoFactsForFile) and
// setVideoFrameProvider(firstFrameForFile); uninstall removes both.
void installVideoFactsProvider();
void uninstallVideoFactsProvider();

} // namespace platform::media
