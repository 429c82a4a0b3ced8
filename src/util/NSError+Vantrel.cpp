/*
 * Builds the errors of the "SMB" domain and recognises the full-disk ones again later. The
 * builders share one constructor, and the two no-space codes they set are what the tests at the
 * end look for. The errno values grouped as "no space" in the text function and in isNoSpace()
 * have to agree, or an error would carry a code that does not fit its wording.
 */
#include "util/NSError+Vantrel.h"

#include "platform/foundation/FileManager.h"
#include "util/LocalizedUtils.h"

#include <cerrno>

namespace nserror {

platform::Error errorWithDescriptionErrorCode(std::optional<std::string> description, int code)
{
    return platform::makeError(kSMBErrorDomain, code, description ? std::move(*description) : std::string());
}

std::optional<std::string> localWriteFailureText(int posixCode)
{
    switch (posixCode) {
    case ENOSPC:
    case EDQUOT:
        return LocalizedUtils::localizedStringForKeyComment("trans.no.space.message", "Not enough space");
    case EACCES:
    case EPERM:
        return LocalizedUtils::localizedStringForKeyComment("trans.no.permission.message",
                                                            "No permission to write there");
    case EROFS:
        return LocalizedUtils::localizedStringForKeyComment("trans.read.only.message", "The disk is read-only");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> localWriteFailureText(const platform::Error &error)
{
    // A code has meaning only within its domain: 28 is ENOSPC on Linux, but a libcurl time-out in
    // the domain "SMB".
    if (error.domain != platform::fs::kPOSIXErrorDomain)
        return std::nullopt;
    return localWriteFailureText(error.code);
}

bool isNoSpace(int posixCode)
{
    return posixCode == ENOSPC || posixCode == EDQUOT;
}

platform::Error localWriteError(int posixCode, int code, std::string otherwise)
{
    // Tested first because a full disk overrides the caller's code: ENOSPC with code 1004 gives
    // 1028, while EACCES with 1004 keeps 1004.
    if (isNoSpace(posixCode))
        return errorWithDescriptionErrorCode(localWriteFailureText(posixCode), kSMBErrorNoSpace);
    return errorWithDescriptionErrorCode(localWriteFailureText(posixCode).value_or(std::move(otherwise)), code);
}

platform::Error serverNoSpaceError(std::string serverWords)
{
    return errorWithDescriptionErrorCode(std::move(serverWords), kSMBErrorServerNoSpace);
}

bool isNoSpaceError(const platform::Error &error)
{
    if (error.domain == platform::fs::kPOSIXErrorDomain)
        return isNoSpace(error.code);
    return error.domain == kSMBErrorDomain && (error.code == kSMBErrorNoSpace || error.code == kSMBErrorServerNoSpace);
}

bool isServerNoSpaceError(const platform::Error &error)
{
    return error.domain == kSMBErrorDomain && error.code == kSMBErrorServerNoSpace;
}

} // namespace nserror
