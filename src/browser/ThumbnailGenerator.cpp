#include "browser/ThumbnailGenerator.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "util/ui/UIImage+Resize.h"

#include <filesystem>
#include <system_error>

namespace {

std::string lastComponent(const std::string &path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void prepareFolder(const std::string &folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
}

void writeThumbnail(const UIImagePtr &source, const std::string &thumbPath)
{
    int side = int(ThumbnailGenerator::kThumbnailPoints * UIScreen::mainScreen().scale());
    if (auto thumb = thumbnailImage(source, side))
        saveToFile(thumb, thumbPath);
}

} // namespace

std::string ThumbnailGenerator::screenImagePath(const std::string &imagePath, const std::string &folder)
{
    return folder + "/screen_" + lastComponent(imagePath);
}

std::string ThumbnailGenerator::thumbnailPath(const std::string &imagePath, const std::string &folder)
{
    return folder + "/thumb_" + lastComponent(imagePath);
}

void ThumbnailGenerator::genThumbnailForImageToFolder(const std::string &imagePath, const std::string &folder)
{
    if (imagePath.empty() || folder.empty())
        return;
    // A coordinated read: a delete, move or rename of the image waits until
    // the image is read, and a job queued behind one finds the image gone.
    platform::FileCoordinator().coordinateReadingItemAtURL(imagePath, 0, [&](const std::string &) {
        generateScreenImageAndThumbnail(imagePath, folder);
    });
}

void ThumbnailGenerator::generateScreenImageAndThumbnail(const std::string &imagePath, const std::string &folder)
{
    prepareFolder(folder);
    std::string screenPath = screenImagePath(imagePath, folder);
    UIImagePtr source;
    std::error_code ec;
    if (std::filesystem::exists(screenPath, ec)) {
        // The screen copy is the source of later thumbnails, so the full
        // image is decoded at most once per folder.
        source = UIImage::imageWithContentsOfFile(screenPath);
        if (!source)
            return;
    } else {
        source = resizeImageFromFileWithMaxSize(imagePath, kScreenImageMaxSize);
        if (!source)
            return;
        saveToFile(source, screenPath);
    }
    writeThumbnail(source, thumbnailPath(imagePath, folder));
}

void ThumbnailGenerator::genSingleThumbnailForImageToFolder(const std::string &imagePath, const std::string &folder)
{
    if (imagePath.empty() || folder.empty())
        return;
    platform::FileCoordinator().coordinateReadingItemAtURL(imagePath, 0, [&](const std::string &) {
        prepareFolder(folder);
        if (auto source = resizeImageFromFileWithMaxSize(imagePath, kScreenImageMaxSize))
            writeThumbnail(source, thumbnailPath(imagePath, folder));
    });
}
