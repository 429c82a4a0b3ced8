/*
 * Reads a video file's facts by probing it and its first picture by decoding it, each call working
 * from the path alone. The two readers share no state; the install and uninstall functions only
 * set or clear them in ALAssetsLibrary. Failures reach the caller as unfilled facts or a null
 * image, and the Error itself is dropped.
 */
#include "platform/media/VideoFacts.h"

#include "platform/media/MediaDecoder.h"

namespace platform::media {

ALVideoFacts videoFactsForFile(const std::string &path)
{
    ALVideoFacts facts;
    MediaInfo info;
    Error error;
    if (!probeMedia(path, &info, &error) || !info.hasVideo)
        return facts;
    facts.hasVideo = true;
    // A container that does not tell its length answers 0: no duration.
    if (info.duration > 0)
        facts.duration = info.duration;
    return facts;
}

UIImagePtr firstFrameForFile(const std::string &path, int maxPixels)
{
    Error error;
    auto decoder = MediaDecoder::openForFirstPicture(path, &error);
    VideoPicture picture;
    if (!decoder || !decoder->decodeFirstPicture(picture))
        return nullptr;
    // Scaling before turning leaves fewer pixels to turn, and a quarter turn keeps the longer
    // side: 1920x1080 at 480 becomes 480x270, then 270x480.
    auto image = UIImage::thumbnailFromRGBPixels(picture.rgb, picture.width, picture.height, maxPixels, path);
    if (!image || picture.turn == 0)
        return image;
    // Turned upright as the player shows it.
    const UIImageOrientation orientation = picture.turn == 90    ? UIImageOrientation::Right
                                           : picture.turn == 180 ? UIImageOrientation::Down
                                                                 : UIImageOrientation::Left;
    return UIImage::imageWithImageScaleOrientation(*image, 1, orientation)->upright();
}

void installVideoFactsProvider()
{
    ALAssetsLibrary::setVideoFactsProvider(videoFactsForFile);
    ALAssetsLibrary::setVideoFrameProvider(firstFrameForFile);
}

void uninstallVideoFactsProvider()
{
    ALAssetsLibrary::setVideoFactsProvider(nullptr);
    ALAssetsLibrary::setVideoFrameProvider(nullptr);
}

} // namespace platform::media
