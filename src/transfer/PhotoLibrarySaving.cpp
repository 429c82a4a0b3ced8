#include "transfer/PhotoLibrarySaving.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/UIImage.h"
#include "util/CommonUtils.h"

bool saveFileToPhotoLibrary(const platform::ALAssetsLibraryPtr &library, const std::string &filePath,
                            std::function<void(const platform::OptError &)> completion)
{
    const std::string extension = platform::path::pathExtension(filePath);
    if (CommonUtils::isImage(extension)) {
        auto bytes = platform::fs::readFile(filePath);
        if (!bytes || !UIImage::imageWithData(std::vector<uint8_t>(bytes->begin(), bytes->end())))
            return false;
        library->writeImageDataToSavedPhotosAlbumMetadataCompletionBlock(
            *bytes, {}, [completion](const std::optional<std::string> &, const platform::OptError &error) {
                if (completion)
                    completion(error);
            });
        return true;
    }
    if (CommonUtils::isIOSSupportedMovie(extension) && library->videoAtPathIsCompatibleWithSavedPhotosAlbum(filePath)) {
        library->writeVideoAtPathToSavedPhotosAlbumCompletionBlock(
            filePath, [completion](const std::optional<std::string> &, const platform::OptError &error) {
                if (completion)
                    completion(error);
            });
        return true;
    }
    return false;
}
