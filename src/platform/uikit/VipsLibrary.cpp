#include "platform/uikit/VipsLibrary.h"

#include "platform/foundation/SharedLibraries.h"

#include <cstdlib>

namespace platform {

namespace {

ChosenLibraryNames<std::string> chosenVipsName;

// The library keeps idle worker threads between images. They are ended as
// the process exits: LeakSanitizer's check at exit, which stops and reads
// every thread, fails on idle threads of a library loaded with dlopen.
void shutDownVips()
{
    if (const VipsLibrary *vips = VipsLibrary::get())
        vips->vips_shutdown();
}

LoadedFunctions<VipsLibrary> loadVips(const std::string &name)
{
    LoadedFunctions<VipsLibrary> loaded;
    SharedLibraries libraries("image");
    libraries.open(name);
#define MORDAX_VIPS_RESOLVE(name) libraries.resolve(0, #name, loaded.table.name);
    MORDAX_VIPS_FUNCTIONS(MORDAX_VIPS_RESOLVE)
#undef MORDAX_VIPS_RESOLVE
    loaded.reason = libraries.reason();
    if (!loaded.reason.empty())
        return loaded;
    if (loaded.table.vips_init("mordax") != 0) {
        loaded.table.vips_error_clear();
        loaded.reason = "The image library " + name + " does not start";
        return loaded;
    }
    // Each image is decoded once and kept by its UIImage; the operation
    // cache would only hold memory.
    loaded.table.vips_cache_set_max(0);
    std::atexit(shutDownVips);
    return loaded;
}

} // namespace

std::string VipsLibrary::defaultName()
{
    // The library's file carries its interface version less the versions it
    // stays compatible with.
    return "libvips.so." + std::to_string(VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE);
}

void VipsLibrary::useNameBeforeFirstUse(std::string name)
{
    chosenVipsName.choose(std::move(name));
}

const VipsLibrary *VipsLibrary::get(std::string *reason)
{
    // Never destroyed: images held by statics (the named-image cache) give
    // their references back through it as the process ends.
    static const auto *loaded = new LoadedFunctions<VipsLibrary>(loadVips(chosenVipsName.orDefaults(defaultName())));
    return loaded->get(reason);
}

} // namespace platform
