// Which files the photo library takes, and saving one there: an image whose
// header reads as one (its pixels are never decoded, so an image of any size
// is taken), or a movie of a type the library keeps that the media layer
// opens and finds a video stream in. Used by downloads into the photo
// library and by the local browser's "Camera Roll".
//
// Threads: any; the file is examined on a global queue, and the completion
// runs there or on the library's queue.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/photos/AssetsLibrary.h"

#include <functional>
#include <string>

// Examines the file and saves it when the library takes it. The completion
// is called once: with no error when the file is saved, the library's error
// when its write fails, or refused = true (and no error) when the library
// does not take the file.
// An image is opened once and read through that opened file: one that
// cannot be opened, or larger than the library takes
// (ALAssetsLibrary::kMaxImageFileBytes), fails with an error naming it
// before anything is read or written.
void saveFileToPhotoLibrary(const platform::ALAssetsLibraryPtr &library, const std::string &filePath,
                            std::function<void(const platform::OptError &error, bool refused)> completion);

// What the user is told when a save did not happen: the error, or (none)
// that the library does not take the file.
std::string photoLibrarySaveFailureText(const platform::OptError &error);
