/*
 * Both lookups ignore their input and return the empty value, so callers must handle null and
 * nullopt.
 */
#include "remote/GoogleDocsWrapper.h"

KQMetadataPtr GoogleDocsWrapper::rootFolder()
{
    return nullptr;
}

std::optional<std::string> GoogleDocsWrapper::genFileNameWithMetadata(const KQMetadataPtr &)
{
    return std::nullopt;
}
