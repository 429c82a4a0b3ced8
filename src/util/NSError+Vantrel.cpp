#include "util/NSError+Vantrel.h"

namespace nserror {

platform::Error errorWithDescriptionErrorCode(std::optional<std::string> description, int code)
{
    return platform::makeError(kSMBErrorDomain, code, description ? std::move(*description) : std::string());
}

} // namespace nserror
