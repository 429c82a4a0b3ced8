// Points platform::Container::shared() at a fresh temporary home for the
// lifetime of the object and restores the previous home (and resources
// folder) afterwards. One per test, on the test's thread.
#pragma once

#include "tests/support/common/TempDir.h"

#include <optional>
#include <string>

namespace testsupport {

class ScopedContainer {
public:
    ScopedContainer();
    ~ScopedContainer();
    ScopedContainer(const ScopedContainer &) = delete;
    ScopedContainer &operator=(const ScopedContainer &) = delete;

    const std::string &home() const { return dir_.path(); }
    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
    std::optional<std::string> previousHome_;
    std::string previousResources_;
};

} // namespace testsupport
