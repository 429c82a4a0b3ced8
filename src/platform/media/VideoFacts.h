// What the photo library shows of a video file, read by the demuxer: its
// length. installVideoFactsProvider hands this reader to the photo library
// at start; the first frame is not decoded into a picture, so a video keeps
// the library's default thumbnail.
//
// Threads: any (the library asks from its own queue).
#pragma once

#include "platform/photos/AssetsLibrary.h"

#include <string>

namespace platform::media {

// The file's duration when the demuxer can open it and tells one.
ALVideoFacts videoFactsForFile(const std::string &path);
// ALAssetsLibrary::setVideoFactsProvider(videoFactsForFile).
void installVideoFactsProvider();

} // namespace platform::media
