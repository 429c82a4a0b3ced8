#include "platform/media/FFmpegLibraries.h"

#include "platform/foundation/SharedLibraries.h"

namespace platform::media {

namespace {

ChosenLibraryNames<FFmpegLibraries::Names> chosenNames;

// Opens the libraries in the order they depend on each other and resolves
// every function; the first failure leaves the table unusable, with its
// reason.
LoadedFunctions<FFmpegLibraries> load(const FFmpegLibraries::Names &names)
{
    LoadedFunctions<FFmpegLibraries> loaded;
    enum Library : std::size_t { avutil, swresample, swscale, avcodec, avformat };
    SharedLibraries libraries("media");
    for (const std::string *file : {&names.avutil, &names.swresample, &names.swscale, &names.avcodec, &names.avformat})
        libraries.open(*file);
#define MORDAX_FFMPEG_RESOLVE(library, name) libraries.resolve(library, #name, loaded.table.name);
    MORDAX_FFMPEG_FUNCTIONS(MORDAX_FFMPEG_RESOLVE)
#undef MORDAX_FFMPEG_RESOLVE
    loaded.reason = libraries.reason();
    if (!loaded.reason.empty())
        return loaded;
    // The libraries' own messages would reach the application's standard
    // error stream; failures are reported through the error values instead.
    loaded.table.av_log_set_level(AV_LOG_QUIET);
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
    chosenNames.choose(std::move(names));
}

const FFmpegLibraries *FFmpegLibraries::get(std::string *reason)
{
    static const LoadedFunctions<FFmpegLibraries> loaded = load(chosenNames.orDefaults(defaultNames()));
    return loaded.get(reason);
}

} // namespace platform::media
