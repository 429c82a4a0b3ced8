#include "platform/foundation/SharedLibraries.h"

#include <dlfcn.h>

namespace platform {

bool SharedLibraries::open(const std::string &file)
{
    if (!reason_.empty())
        return false;
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        fail("Cannot load the " + kind_ + " library " + file + (why ? std::string(": ") + why : ""));
        return false;
    }
    libraries_.push_back({file, handle});
    return true;
}

void *SharedLibraries::symbol(std::size_t library, const char *name)
{
    if (!reason_.empty())
        return nullptr;
    if (library >= libraries_.size()) {
        fail("No " + kind_ + " library is open to hold " + name);
        return nullptr;
    }
    // dlsym on a handle searches the library's own dependencies too.
    void *address = dlsym(libraries_[library].handle, name);
    if (!address)
        fail("The " + kind_ + " library " + libraries_[library].file + " lacks " + name);
    return address;
}

// A library left open after a failure would only hold memory, so every
// handle is closed again when one step fails.
void SharedLibraries::fail(std::string reason)
{
    reason_ = std::move(reason);
    for (auto library = libraries_.rbegin(); library != libraries_.rend(); ++library)
        dlclose(library->handle);
    libraries_.clear();
}

} // namespace platform
