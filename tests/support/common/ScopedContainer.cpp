/*
 * The constructor records the shared container's settings before changing them; the destructor
 * undoes the change from that record.
 */
#include "tests/support/common/ScopedContainer.h"

#include "platform/foundation/Container.h"

#include <gtest/gtest.h>

namespace testsupport {

ScopedContainer::ScopedContainer()
{
    auto &container = platform::Container::shared();
    // Left empty, previousHome_ tells the destructor to reset the home.
    if (container.hasExplicitHome())
        previousHome_ = container.home();
    previousResources_ = container.resourcesPath();
    if (auto error = container.setHome(dir_.path()))
        ADD_FAILURE() << "cannot set up container: " << *error;
}

ScopedContainer::~ScopedContainer()
{
    // dir_ is removed only after this body has run.
    auto &container = platform::Container::shared();
    if (previousHome_)
        container.setHome(*previousHome_);
    else
        container.resetHome();
    container.setResourcesPath(previousResources_);
}

} // namespace testsupport
