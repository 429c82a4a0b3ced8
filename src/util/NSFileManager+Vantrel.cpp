/*
 * Recognises a folder by the item's own attributes; when they cannot be read, the answer is false.
 */
#include "util/NSFileManager+Vantrel.h"

#include "platform/foundation/FileManager.h"

namespace nsfilemanager {

bool isDirectory(const std::string &path)
{
    auto attributes = platform::fs::attributesOfItem(path, nullptr, false);
    return attributes && attributes->type == platform::fs::FileType::Directory;
}

} // namespace nsfilemanager
