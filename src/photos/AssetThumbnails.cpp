#include "photos/AssetThumbnails.h"

#include "platform/dispatch/Dispatch.h"

namespace dispatch = platform::dispatch;

UIImagePtr assetThumbnailNowOrLater(const platform::ALAssetPtr &asset, std::function<bool()> stillWanted,
                                    std::function<void(const UIImagePtr &thumbnail)> later)
{
    if (!asset)
        return nullptr;
    if (auto made = asset->cachedThumbnail())
        return made;
    static const dispatch::QueuePtr queue = dispatch::createSerial("Album_Thumbnail_Queue");
    dispatch::async(queue, [asset, stillWanted = std::move(stillWanted), later = std::move(later)] {
        if (stillWanted && !stillWanted())
            return;
        UIImagePtr thumbnail = asset->thumbnail();
        dispatch::async(dispatch::main(), [thumbnail, later] { later(thumbnail); });
    });
    return nullptr;
}
