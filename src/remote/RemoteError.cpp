#include "remote/RemoteError.h"

#include "util/NSError+Vantrel.h"

platform::Error remoteError(int code, std::string description)
{
    // Every "SMB" error of the system comes from the shared error helper.
    return nserror::errorWithDescriptionErrorCode(std::move(description), code);
}
