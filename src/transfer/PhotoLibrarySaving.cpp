#include "transfer/PhotoLibrarySaving.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/CGImageSource.h"
#include "util/CommonUtils.h"

void saveFileToPhotoLibrary(const platform::ALAssetsLibraryPtr &library, const std::string &filePath,
                            std::function<void(const platform::OptError &error, bool refused)> completion)
{
    auto done = [completion](const platform::OptError &error, bool refused) {
        if (completion)
            completion(error, refused);
    };
    auto saved = [done](const std::optional<std::string> &, const platform::OptError &error) { done(error, false); };
    // Reading the headers touches the disk and the movie's demuxer: never on
    // the caller's (main) thread.
    dispatch::async(dispatch::global(dispatch::Priority::Default), [library, filePath, done, saved] {
        const std::string extension = platform::path::pathExtension(filePath);
        if (CommonUtils::isImage(extension)) {
            // The file's bytes go to the library unchanged, with the
            // properties its header gives; nothing is decoded.
            auto bytes = platform::fs::readFile(filePath);
            auto source = bytes ? platform::CGImageSource::createWithData(*bytes) : nullptr;
            auto properties = source ? source->copyPropertiesAtIndex(0) : std::nullopt;
            if (!properties) {
                done(std::nullopt, true);
                return;
            }
            library->writeImageDataToSavedPhotosAlbumMetadataCompletionBlock(*bytes, *properties, saved);
            return;
        }
        if (CommonUtils::isIOSSupportedMovie(extension) &&
            library->videoAtPathIsCompatibleWithSavedPhotosAlbum(filePath)) {
            library->writeVideoAtPathToSavedPhotosAlbumCompletionBlock(filePath, saved);
            return;
        }
        done(std::nullopt, true);
    });
}
