/*
 * Builds a fresh root entry on each call, so callers share none.
 */
#include "remote/DropboxWrapper.h"

KQMetadataPtr DropboxWrapper::rootFolder()
{
    auto entry = std::make_shared<KQMetadata>();
    entry->path = "/";
    entry->name = "/";
    entry->isDir = true;
    return entry;
}
