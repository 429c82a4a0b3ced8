#include "platform/media/FFmpegLibraries.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

namespace platform::media {

namespace {

std::mutex namesMutex;
std::optional<FFmpegLibraries::Names> chosenNames;

struct Loaded {
    FFmpegLibraries table;
    bool ok = false;
    std::string reason;
};

// Opens each library in turn; a library left open after a failure would
// only hold memory, so every handle is closed again when one step fails.
Loaded load(const FFmpegLibraries::Names &names)
{
    Loaded loaded;
    struct Library {
        const std::string &file;
        void *handle = nullptr;
    };
    Library avutil{names.avutil}, swresample{names.swresample}, swscale{names.swscale}, avcodec{names.avcodec},
        avformat{names.avformat};
    Library *order[] = {&avutil, &swresample, &swscale, &avcodec, &avformat};
    auto closeAll = [&] {
        for (Library *library : order)
            if (library->handle)
                dlclose(library->handle);
    };
    for (Library *library : order) {
        library->handle = dlopen(library->file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library->handle) {
            const char *why = dlerror();
            loaded.reason = "Cannot load the media library " + library->file + (why ? std::string(": ") + why : "");
            closeAll();
            return loaded;
        }
    }
#define MORDAX_FFMPEG_RESOLVE(library, name)                                                                          \
    loaded.table.name = reinterpret_cast<decltype(&::name)>(dlsym(library.handle, #name));                           \
    if (!loaded.table.name) {                                                                                         \
        loaded.reason = "The media library " + library.file + " lacks " #name;                                       \
        closeAll();                                                                                                   \
        return loaded;                                                                                                \
    }
    MORDAX_FFMPEG_FUNCTIONS(MORDAX_FFMPEG_RESOLVE)
#undef MORDAX_FFMPEG_RESOLVE
    // The libraries' own messages would reach the application's standard
    // error stream; failures are reported through the error values instead.
    loaded.table.av_log_set_level(AV_LOG_QUIET);
    loaded.ok = true;
    return loaded;
}

} // namespace

FFmpegLibraries::Names FFmpegLibraries::defaultNames()
{
    return {
        "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
    };
}

void FFmpegLibraries::useNamesBeforeFirstUse(Names names)
{
    std::lock_guard lock(namesMutex);
    chosenNames = std::move(names);
}

const FFmpegLibraries *FFmpegLibraries::get(std::string *reason)
{
    static const Loaded loaded = [] {
        std::unique_lock lock(namesMutex);
        Names names = chosenNames ? *chosenNames : defaultNames();
        lock.unlock();
        return load(names);
    }();
    if (!loaded.ok && reason)
        *reason = loaded.reason;
    return loaded.ok ? &loaded.table : nullptr;
}

} // namespace platform::media
