#include "remote/RemoteError.h"

platform::Error remoteError(int code, std::string description)
{
    // One place to switch to the shared error helper of the string and error
    // extensions once it exists.
    return platform::makeError(kRemoteErrorDomain, code, std::move(description));
}
