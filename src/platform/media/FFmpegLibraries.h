// FFmpeg's libraries, loaded with dlopen the first time a decoder opens
// something rather than by every process that links the media stand-in:
// starting a program that links them costs their ~70 codec dependencies
// whether it ever plays a sound or not.
//
// FFmpegLibraries::get() loads libavutil, libswresample, libswscale,
// libavcodec and libavformat once per process (thread-safe; later calls
// answer at once), under the major versions of the headers compiled against,
// and resolves every function the decoder calls into a table of pointers
// typed from the headers' own declarations. The table lives until the
// process ends. Only MediaDecoder.cpp calls through it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace platform::media {

// Every FFmpeg function the decoder calls, with the library that holds it.
#define MORDAX_FFMPEG_FUNCTIONS(X)                                                                                    \
    X(avutil, av_channel_layout_compare)                                                                              \
    X(avutil, av_channel_layout_copy)                                                                                 \
    X(avutil, av_channel_layout_uninit)                                                                               \
    X(avutil, av_dict_free)                                                                                           \
    X(avutil, av_dict_get)                                                                                            \
    X(avutil, av_dict_set)                                                                                            \
    X(avutil, av_display_rotation_get)                                                                                \
    X(avutil, av_frame_alloc)                                                                                         \
    X(avutil, av_frame_free)                                                                                          \
    X(avutil, av_frame_unref)                                                                                         \
    X(avutil, av_free)                                                                                                \
    X(avutil, av_freep)                                                                                               \
    X(avutil, av_log_set_level)                                                                                       \
    X(avutil, av_malloc)                                                                                              \
    X(avutil, av_rescale)                                                                                             \
    X(avutil, av_strerror)                                                                                            \
    X(swresample, swr_alloc_set_opts2)                                                                                \
    X(swresample, swr_convert)                                                                                        \
    X(swresample, swr_free)                                                                                           \
    X(swresample, swr_get_out_samples)                                                                                \
    X(swresample, swr_init)                                                                                           \
    X(swscale, sws_freeContext)                                                                                       \
    X(swscale, sws_getContext)                                                                                        \
    X(swscale, sws_scale)                                                                                             \
    X(avcodec, av_packet_alloc)                                                                                       \
    X(avcodec, av_packet_free)                                                                                        \
    X(avcodec, av_packet_unref)                                                                                       \
    X(avcodec, avcodec_alloc_context3)                                                                                \
    X(avcodec, avcodec_find_decoder)                                                                                  \
    X(avcodec, avcodec_flush_buffers)                                                                                 \
    X(avcodec, avcodec_free_context)                                                                                  \
    X(avcodec, avcodec_open2)                                                                                         \
    X(avcodec, avcodec_parameters_to_context)                                                                         \
    X(avcodec, avcodec_receive_frame)                                                                                 \
    X(avcodec, avcodec_send_packet)                                                                                   \
    X(avformat, av_find_best_stream)                                                                                  \
    X(avformat, av_read_frame)                                                                                        \
    X(avformat, av_stream_get_side_data)                                                                              \
    X(avformat, avformat_alloc_context)                                                                               \
    X(avformat, avformat_close_input)                                                                                 \
    X(avformat, avformat_find_stream_info)                                                                            \
    X(avformat, avformat_open_input)                                                                                  \
    X(avformat, avformat_seek_file)                                                                                   \
    X(avformat, avio_alloc_context)                                                                                   \
    X(avformat, avio_closep)                                                                                          \
    X(avformat, avio_context_free)                                                                                    \
    X(avformat, avio_feof)                                                                                            \
    X(avformat, avio_open2)                                                                                           \
    X(avformat, avio_read_partial)                                                                                    \
    X(avformat, avio_seek)                                                                                            \
    X(avformat, avio_size)

struct FFmpegLibraries {
    // The file names dlopen is given, one per library.
    struct Names {
        std::string avutil;
        std::string swresample;
        std::string swscale;
        std::string avcodec;
        std::string avformat;
    };
    // The names matching the headers compiled against ("libavformat.so.59").
    static Names defaultNames();

    // The process's loaded table, or nullptr when a library or a function
    // cannot be loaded; then *reason (when given) tells which, on every call.
    static const FFmpegLibraries *get(std::string *reason = nullptr);

    // For tests: the names the first get() loads instead of the defaults.
    // Has no effect once get() has been called.
    static void useNamesBeforeFirstUse(Names names);

#define MORDAX_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    MORDAX_FFMPEG_FUNCTIONS(MORDAX_FFMPEG_POINTER)
#undef MORDAX_FFMPEG_POINTER
};

} // namespace platform::media
