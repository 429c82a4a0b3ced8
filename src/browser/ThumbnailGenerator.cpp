#include "browser/ThumbnailGenerator.h"

#include "platform/foundation/FileCoordinator.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "util/ui/UIImage+Resize.h"

#include <filesystem>
#include <optional>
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

std::optional<std::filesystem::file_time_type> modificationTime(const std::string &path)
{
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    return time;
}

// Marks a copy as made from the image as it is now.
void stampCopy(const std::string &copyPath, const std::string &imagePath)
{
    if (auto time = modificationTime(imagePath)) {
        std::error_code ec;
        std::filesystem::last_write_time(copyPath, *time, ec);
    }
}

void writeThumbnail(const UIImagePtr &source, const std::string &thumbPath, const std::string &imagePath)
{
    int side = int(ThumbnailGenerator::kThumbnailPoints * UIScreen::mainScreen().scale());
    if (auto thumb = thumbnailImage(source, side))
        if (saveToFile(thumb, thumbPath))
            stampCopy(thumbPath, imagePath);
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

bool ThumbnailGenerator::isCurrentCopy(const std::string &copyPath, const std::string &imagePath)
{
    auto copy = modificationTime(copyPath);
    auto image = modificationTime(imagePath);
    return copy && image && *copy == *image;
}

bool ThumbnailGenerator::isUsableCopy(const std::string &copyPath, const std::string &imagePath)
{
    if (!modificationTime(copyPath))
        return false;
    return imagePath.empty() || !modificationTime(imagePath) || isCurrentCopy(copyPath, imagePath);
}

void ThumbnailGenerator::dropStaleImages(const std::string &imagePath, const std::string &folder)
{
    if (imagePath.empty() || folder.empty() || !modificationTime(imagePath))
        return;
    for (const std::string &copy : {screenImagePath(imagePath, folder), thumbnailPath(imagePath, folder)}) {
        std::error_code ec;
        if (std::filesystem::exists(copy, ec) && !isCurrentCopy(copy, imagePath))
            std::filesystem::remove(copy, ec);
    }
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
    // The screen copy is the source of later thumbnails, so the full image
    // is decoded at most once per folder, unless it was replaced since.
    dropStaleImages(imagePath, folder);
    if (std::filesystem::exists(screenPath, ec)) {
        source = UIImage::imageWithContentsOfFile(screenPath);
        if (!source)
            return;
    } else {
        source = resizeImageFromFileWithMaxSize(imagePath, kScreenImageMaxSize);
        if (!source)
            return;
        if (saveToFile(source, screenPath))
            stampCopy(screenPath, imagePath);
    }
    writeThumbnail(source, thumbnailPath(imagePath, folder), imagePath);
}

void ThumbnailGenerator::genSingleThumbnailForImageToFolder(const std::string &imagePath, const std::string &folder)
{
    if (imagePath.empty() || folder.empty())
        return;
    platform::FileCoordinator().coordinateReadingItemAtURL(imagePath, 0, [&](const std::string &) {
        prepareFolder(folder);
        dropStaleImages(imagePath, folder);
        if (auto source = resizeImageFromFileWithMaxSize(imagePath, kScreenImageMaxSize))
            writeThumbnail(source, thumbnailPath(imagePath, folder), imagePath);
    });
}
