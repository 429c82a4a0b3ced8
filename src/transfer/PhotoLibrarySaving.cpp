#include "transfer/PhotoLibrarySaving.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/CGImageSource.h"
#include "platform/foundation/UserFile.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSError+Vantrel.h"
#include "util/NSString+UtilityExtensions.h"

#include <cerrno>

void saveFileToPhotoLibrary(const platform::ALAssetsLibraryPtr &library, const std::string &filePath,
                            std::function<void(const platform::OptError &error, bool refused)> completion)
{
    auto done = [completion](const platform::OptError &error, bool refused) {
        if (completion)
            completion(error, refused);
    };
    auto saved = [done](const std::optional<std::string> &, const platform::OptError &error) {
        // A full disk is told as every full disk of the application is, and
        // a queue stops on it (nserror::isNoSpaceError).
        if (error && nserror::isNoSpaceError(*error))
            done(nserror::localWriteError(ENOSPC, platform::ALAssetsLibraryWriteFailedError, error->localizedDescription),
                 false);
        else
            done(error, false);
    };
    // Reading the headers touches the disk and the movie's demuxer: never on
    // the caller's (main) thread.
    dispatch::async(dispatch::global(dispatch::Priority::Default), [library, filePath, done, saved] {
        const std::string extension = platform::path::pathExtension(filePath);
        if (CommonUtils::isImage(extension)) {
            // The file is opened once; its header is read from its first
            // bytes and its bytes copied to the library unchanged, by
            // streaming: nothing is decoded, nothing held whole.
            platform::Error refused;
            std::shared_ptr<const platform::fs::UserFile> file = platform::fs::UserFile::open(filePath, &refused);
            if (!file) {
                done(platform::makeError(platform::kALAssetsLibraryErrorDomain, platform::ALAssetsLibraryWriteFailedError,
                                         platform::path::lastPathComponent(filePath) + ": " + refused.localizedDescription),
                     false);
                return;
            }
            if (file->size() > platform::ALAssetsLibrary::kMaxImageFileBytes) {
                done(platform::makeError(platform::kALAssetsLibraryErrorDomain, platform::ALAssetsLibraryWriteFailedError,
                                         platform::path::lastPathComponent(filePath) +
                                             ": the picture is larger than the photo library takes"),
                     false);
                return;
            }
            if (!platform::ALAssetsLibrary::takesImageFile(*file)) {
                done(std::nullopt, true);
                return;
            }
            library->writeImageFileToSavedPhotosAlbumCompletionBlock(std::move(file), saved);
            return;
        }
        if (CommonUtils::isIOSSupportedMovie(extension)) {
            // Opened once: the library's check and its copy read this file,
            // whatever is put in its name's place meanwhile.
            std::shared_ptr<const platform::fs::UserFile> file = platform::fs::UserFile::open(filePath);
            if (file && platform::ALAssetsLibrary::takesVideoFile(*file, filePath)) {
                library->writeVideoFileToSavedPhotosAlbumCompletionBlock(std::move(file), filePath, saved);
                return;
            }
        }
        done(std::nullopt, true);
    });
}

std::string photoLibrarySaveFailureText(const platform::OptError &error)
{
    if (!error)
        return localized("photo.library.save.refused");
    return nsstring::replacingFirstPlaceholder(localized("photo.library.save.failed"), error->localizedDescription);
}
