#include "platform/foundation/SharedLibraries.h"

#include <dlfcn.h>

// Libraries opened here keep their thread-local variables in blocks the C
// library takes from the heap when a thread first uses them. The
// AddressSanitizer runtime of the test build's compiler, when it watches
// those first uses, guesses a block's bounds from a header that older C
// libraries wrote before it: a block that happens to start 16 bytes into a
// page is taken for one of some 64 GB at a low address, and the leak check at
// exit then crashes reading it ("Tracer caught signal 11"), a run in fifty
// or so. The blocks are ordinary heap blocks, reached from the thread's
// vector of them, which the check reads with the thread's control block; so
// it loses nothing when the runtime does not watch. A strong definition:
// the runtime's own is weak and would otherwise be the one linked.
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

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
