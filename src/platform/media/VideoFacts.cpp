#include "platform/media/VideoFacts.h"

#include "platform/media/MediaDecoder.h"

namespace platform::media {

ALVideoFacts videoFactsForFile(const std::string &path)
{
    ALVideoFacts facts;
    MediaInfo info;
    Error error;
    // A container that does not tell its length answers 0: no duration.
    if (probeMedia(path, &info, &error) && info.hasVideo && info.duration > 0)
        facts.duration = info.duration;
    return facts;
}

void installVideoFactsProvider() { ALAssetsLibrary::setVideoFactsProvider(videoFactsForFile); }

} // namespace platform::media
