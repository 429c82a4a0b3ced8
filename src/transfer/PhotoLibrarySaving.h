// Which files the photo library takes, and saving one there: an image whose
// bytes decode, or a movie of a type the library keeps. Used by downloads
// into the photo library and by the local browser's "Camera Roll".
//
// Threads: any; the completion runs on the library's queue.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/photos/AssetsLibrary.h"

#include <functional>
#include <string>

// Starts saving the file and answers true, or answers false (and never
// calls the completion) when the library does not take it.
bool saveFileToPhotoLibrary(const platform::ALAssetsLibraryPtr &library, const std::string &filePath,
                            std::function<void(const platform::OptError &)> completion);
