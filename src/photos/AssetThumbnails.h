// Photo-library thumbnails for the screens, never decoded on the main
// thread: one made already is answered at once; otherwise it is decoded on
// a serial background queue (one at a time, so an album of large photos
// never decodes many at once) and handed over on the main queue.
//
// Threads: main.
#pragma once

#include "platform/photos/AssetsLibrary.h"

#include <functional>

// The asset's thumbnail when it was made already. Otherwise none, and
// `later` runs on the main queue with the decoded thumbnail (none when the
// asset has no image) unless `stillWanted`, asked on the background queue
// before the decode, answers false (the view it was for is gone).
UIImagePtr assetThumbnailNowOrLater(const platform::ALAssetPtr &asset, std::function<bool()> stillWanted,
                                    std::function<void(const UIImagePtr &thumbnail)> later);
