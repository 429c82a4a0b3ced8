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

using ImageDate = std::optional<std::filesystem::file_time_type>;

// Marks a copy as made from the image as it was at imageDate, read before
// the image was decoded: an image replaced while its copy was being made
// leaves a copy that is stale, never one that passes for the new file's.
void stampCopy(const std::string &copyPath, const ImageDate &imageDate)
{
    if (imageDate) {
        std::error_code ec;
        std::filesystem::last_write_time(copyPath, *imageDate, ec);
    }
}

void writeThumbnail(const UIImagePtr &source, const std::string &thumbPath, const ImageDate &imageDate)
{
    int side = int(ThumbnailGenerator::kThumbnailPoints * UIScreen::mainScreen().scale());
    if (auto thumb = thumbnailImage(source, side))
        if (saveToFile(thumb, thumbPath))
            stampCopy(thumbPath, imageDate);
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

namespace {

bool imagePresent(const std::string &imagePath)
{
    std::error_code ec;
    return std::filesystem::symlink_status(imagePath, ec).type() != std::filesystem::file_type::not_found;
}

} // namespace

void ThumbnailGenerator::genThumbnailForImageToFolder(const std::string &imagePath, const std::string &folder)
{
    if (imagePath.empty() || folder.empty())
        return;
    // A coordinated read: a move or rename of the image waits until the
    // image is read, and a job queued behind one finds the image gone. A
    // delete does not wait: the copies made of an image deleted meanwhile go.
    const bool present = imagePresent(imagePath);
    platform::FileCoordinator().coordinateReadingItemAtURL(imagePath, 0, [&](const std::string &) {
        generateScreenImageAndThumbnail(imagePath, folder);
    });
    if (present && !imagePresent(imagePath)) dropCopiesOfDeletedImage(imagePath, folder);
}

void ThumbnailGenerator::dropCopiesOfDeletedImage(const std::string &imagePath, const std::string &folder)
{
    std::error_code ec;
    for (const std::string &copy : {screenImagePath(imagePath, folder), thumbnailPath(imagePath, folder)})
        std::filesystem::remove(copy, ec);
}

void ThumbnailGenerator::generateScreenImageAndThumbnail(const std::string &imagePath, const std::string &folder)
{
    prepareFolder(folder);
    std::string screenPath = screenImagePath(imagePath, folder);
    UIImagePtr source;
    std::error_code ec;
    const ImageDate imageDate = modificationTime(imagePath);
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
            stampCopy(screenPath, imageDate);
    }
    writeThumbnail(source, thumbnailPath(imagePath, folder), imageDate);
}

void ThumbnailGenerator::genSingleThumbnailForImageToFolder(const std::string &imagePath, const std::string &folder)
{
    if (imagePath.empty() || folder.empty())
        return;
    const bool present = imagePresent(imagePath);
    platform::FileCoordinator().coordinateReadingItemAtURL(imagePath, 0, [&](const std::string &) {
        prepareFolder(folder);
        const ImageDate imageDate = modificationTime(imagePath);
        dropStaleImages(imagePath, folder);
        if (auto source = resizeImageFromFileWithMaxSize(imagePath, kScreenImageMaxSize))
            writeThumbnail(source, thumbnailPath(imagePath, folder), imageDate);
    });
    if (present && !imagePresent(imagePath)) dropCopiesOfDeletedImage(imagePath, folder);
}
