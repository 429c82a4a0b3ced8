// A layout delegate for the layout tests: it refuses every word break before
// an asterisk, so a line must find an earlier boundary or break between
// characters.
#pragma once

#include "platform/uikit/NSLayoutManager.h"

#include <memory>

class RefusingDelegate : public NSLayoutManagerDelegate {
public:
    std::shared_ptr<NSTextStorage> storage;
    bool layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(NSLayoutManager &, std::size_t i) override
    {
        return storage->characterAtIndex(i) != u'*';
    }
};
