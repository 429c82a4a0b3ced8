// What the player view tests share: a local playlist entry for a file.
#pragma once

#include "util/KQMetadata.h"

#include <memory>
#include <string>

namespace playertest {

// A local entry as the documents browser makes it: the file's path and name.
inline KQMetadataPtr localEntry(const std::string &path)
{
    auto entry = std::make_shared<KQMetadata>();
    entry->path = path;
    entry->name = path.substr(path.rfind('/') + 1);
    entry->isLocalFile = true;
    return entry;
}

} // namespace playertest
