// Photo-library thumbnails and video lengths for the screens, never read on
// the main thread: one made already is answered at once; otherwise it is
// read on a serial background queue (one at a time, so an album of large
// photos never decodes many at once, nor opens many movies) and handed over
// on the main queue.
//
// Threads: main.
#pragma once

#include "platform/photos/AssetsLibrary.h"

#include <functional>
#include <optional>

// The asset's thumbnail when it was made already. Otherwise none, and
// `later` runs on the main queue with the decoded thumbnail (none when the
// asset has no image) unless `stillWanted`, asked on the background queue
// before the decode, answers false (the view it was for is gone).
UIImagePtr assetThumbnailNowOrLater(const platform::ALAssetPtr &asset, std::function<bool()> stillWanted,
                                    std::function<void(const UIImagePtr &thumbnail)> later);

// True when the asset's length is known now (a photo's: none; a video's once
// read), with it in *length. Otherwise false, and `later` runs on the main
// queue with the length read from the movie (none when it does not tell)
// unless `stillWanted`, asked on the background queue before the movie is
// opened, answers false.
bool assetDurationNowOrLater(const platform::ALAssetPtr &asset, std::optional<double> *length,
                             std::function<bool()> stillWanted,
                             std::function<void(const std::optional<double> &length)> later);
