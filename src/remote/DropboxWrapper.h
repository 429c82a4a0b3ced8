// DropboxWrapper: the back end of protocol type 1 (Dropbox). It stands in for a service this
// system does not reach: every operation is the empty one inherited from
// BaseWrapper, so a caller gets no answer at all. It adds only the members
// below.
//
// Threads: any.
#pragma once

#include "remote/BaseWrapper.h"

#include <memory>

class DropboxWrapper : public BaseWrapper {
public:
    using BaseWrapper::BaseWrapper;
    // A new folder entry with path "/" and name "/".
    static KQMetadataPtr rootFolder();
};
