#include "photos/AssetThumbnails.h"

#include "platform/dispatch/Dispatch.h"

namespace dispatch = platform::dispatch;

namespace {

// Reads on `queue` unless no longer wanted, and hands the value over on the
// main queue.
template <typename Value>
void readLater(const dispatch::QueuePtr &queue, std::function<Value()> read, std::function<bool()> stillWanted,
               std::function<void(const Value &)> later)
{
    dispatch::async(queue, [read = std::move(read), stillWanted = std::move(stillWanted), later = std::move(later)] {
        if (stillWanted && !stillWanted())
            return;
        Value value = read();
        dispatch::async(dispatch::main(), [value = std::move(value), later] { later(value); });
    });
}

} // namespace

UIImagePtr assetThumbnailNowOrLater(const platform::ALAssetPtr &asset, std::function<bool()> stillWanted,
                                    std::function<void(const UIImagePtr &thumbnail)> later)
{
    if (!asset)
        return nullptr;
    if (auto made = asset->cachedThumbnail())
        return made;
    static const dispatch::QueuePtr queue = dispatch::createSerial("Album_Thumbnail_Queue");
    readLater<UIImagePtr>(queue, [asset] { return asset->thumbnail(); }, std::move(stillWanted), std::move(later));
    return nullptr;
}

bool assetDurationNowOrLater(const platform::ALAssetPtr &asset, std::optional<double> *length,
                             std::function<bool()> stillWanted,
                             std::function<void(const std::optional<double> &length)> later)
{
    if (!asset) {
        *length = std::nullopt;
        return true;
    }
    if (asset->cachedDuration(length))
        return true;
    // A queue of its own: a movie's length is a read of its headers, and
    // does not wait behind the album's photo decodes.
    static const dispatch::QueuePtr queue = dispatch::createSerial("Album_Duration_Queue");
    readLater<std::optional<double>>(queue, [asset] { return asset->duration(); }, std::move(stillWanted),
                                     std::move(later));
    return false;
}
