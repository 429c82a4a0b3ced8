#include "platform/media/MediaDecoder.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserFile.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIImage.h"

#include "platform/media/FFmpegLibraries.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace platform::media {

namespace {

// Consecutive unreadable packets after which a file counts as unreadable
// (damaged data is skipped, but a stream of nothing but damage never ends).
constexpr int kMaxConsecutiveReadErrors = 1000;

// Packets handed to the video decoder after the first key packet before a
// picture must have come out: more than any decoder's reordering delay.
constexpr int kMaxPacketsBeforeFirstPicture = 32;

// FFmpeg's functions. Only valid once openFor has loaded them: every other
// caller works on a decoder that openFor made.
const FFmpegLibraries &ff()
{
    return *FFmpegLibraries::get();
}

std::string avErrorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::string metadataValue(AVDictionary *dictionary, const char *key)
{
    AVDictionaryEntry *entry = ff().av_dict_get(dictionary, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

// Reads a photo-library asset through its representation, so the demuxer
// never learns the library's file names.
struct AssetInput {
    ALAssetRepresentationPtr representation;
    int64_t offset = 0;

    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *self = static_cast<AssetInput *>(opaque);
        Error error;
        size_t got = self->representation->getBytesFromOffsetLengthError(buffer, self->offset, size_t(size), &error);
        // A read that fails (the file cut short since it was opened) is an
        // error, not the end of the movie.
        if (got == 0)
            return self->offset < self->representation->size() ? AVERROR(EIO) : AVERROR_EOF;
        self->offset += int64_t(got);
        return int(got);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<AssetInput *>(opaque);
        int64_t size = self->representation->size();
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: self->offset = offset; break;
        case SEEK_CUR: self->offset += offset; break;
        case SEEK_END: self->offset = size + offset; break;
        default: return -1;
        }
        return self->offset;
    }
};

// Reads a network stream through libavformat's own protocol and keeps count
// of where it stands: a stream that stops before the size the server
// announced is a read error, not the end. (An HTTP server that closes the
// connection after each answer ends a cut answer just as it ends a whole
// one, and the demuxer would take the cut for the end of the media.)
struct NetworkInput {
    AVIOContext *inner = nullptr;
    int64_t size = -1; // announced by the server; -1 when it did not say
    int64_t position = 0;

    ~NetworkInput() { ff().avio_closep(&inner); }

    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *self = static_cast<NetworkInput *>(opaque);
        int got = ff().avio_read_partial(self->inner, buffer, size);
        if (got > 0) {
            self->position += got;
            return got;
        }
        if (got == 0 || got == AVERROR_EOF)
            return self->size > 0 && self->position < self->size ? AVERROR(EIO) : AVERROR_EOF;
        return got;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *self = static_cast<NetworkInput *>(opaque);
        if (whence & AVSEEK_SIZE)
            return self->size >= 0 ? self->size : ff().avio_size(self->inner);
        int64_t at = ff().avio_seek(self->inner, offset, whence & ~AVSEEK_FORCE);
        if (at >= 0)
            self->position = at;
        return at;
    }
};

ALAssetRepresentationPtr representationForAssetURL(const std::string &url)
{
    auto promise = std::make_shared<std::promise<ALAssetRepresentationPtr>>();
    auto future = promise->get_future();
    ALAssetsLibrary library;
    library.assetForURLResultBlockFailureBlock(
        url, [promise](const ALAssetPtr &asset) { promise->set_value(asset ? asset->defaultRepresentation() : nullptr); },
        [promise](const Error &) { promise->set_value(nullptr); });
    return future.get();
}

} // namespace

struct MediaDecoder::Impl {
    AVFormatContext *format = nullptr;
    AVIOContext *io = nullptr;
    std::unique_ptr<AssetInput> asset;
    std::unique_ptr<NetworkInput> network;
    // A local file, opened as a user's file is (a regular file only); the
    // demuxer reads it through this descriptor for the decoder's life.
    std::unique_ptr<fs::UserFile> file;
    AVCodecContext *audio = nullptr;
    AVCodecContext *video = nullptr;
    int audioIndex = -1;
    int videoIndex = -1;
    SwrContext *resampler = nullptr;
    int resamplerRate = 0;
    int resamplerFormat = -1;
    AVChannelLayout resamplerLayout{};
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    bool draining = false;        // the demuxer reached its end; decoders are flushed
    bool audioFlushed = false;
    bool videoFlushed = false;
    int64_t decodedFrames = 0;    // frames of the leading stream that decoded
    int consecutiveReadErrors = 0;
    double discardBefore = -1;    // after a seek: audio before this time is dropped

    ~Impl()
    {
        ff().swr_free(&resampler);
        ff().av_channel_layout_uninit(&resamplerLayout);
        ff().avcodec_free_context(&audio);
        ff().avcodec_free_context(&video);
        ff().av_frame_free(&frame);
        ff().av_packet_free(&packet);
        ff().avformat_close_input(&format);
        if (io) {
            ff().av_freep(&io->buffer);
            ff().avio_context_free(&io);
        }
    }

    // strictPicture: for a still picture, the decoder refuses pictures above
    // the image limit and does not hand out ones it knows are damaged.
    AVCodecContext *openCodec(int index, bool strictPicture = false)
    {
        AVStream *stream = format->streams[index];
        const AVCodec *codec = ff().avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return nullptr;
        AVCodecContext *context = ff().avcodec_alloc_context3(codec);
        if (!context)
            return nullptr;
        bool configured = ff().avcodec_parameters_to_context(context, stream->codecpar) >= 0;
        if (strictPicture) {
            context->max_pixels = int64_t(UIImage::maxImagePixels());
            context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
            context->err_recognition |= AV_EF_EXPLODE;
            context->thread_count = 1;
        }
        if (!configured || ff().avcodec_open2(context, codec, nullptr) < 0) {
            ff().avcodec_free_context(&context);
            return nullptr;
        }
        context->pkt_timebase = stream->time_base;
        return context;
    }

    bool leadingIsAudio() const { return audio != nullptr; }

    // Converts one decoded audio frame (or, with frame == nullptr, what the
    // resampler still holds) and appends it to out.
    void resample(const AVFrame *input, std::vector<int16_t> &out)
    {
        if (input && (!resampler || resamplerRate != input->sample_rate || resamplerFormat != input->format ||
                      ff().av_channel_layout_compare(&resamplerLayout, &input->ch_layout) != 0)) {
            ff().swr_free(&resampler);
            ff().av_channel_layout_uninit(&resamplerLayout);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (ff().swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, kOutputSampleRate,
                                    const_cast<AVChannelLayout *>(&input->ch_layout),
                                    AVSampleFormat(input->format), input->sample_rate, 0, nullptr) < 0 ||
                ff().swr_init(resampler) < 0) {
                ff().swr_free(&resampler);
                return;
            }
            ff().av_channel_layout_copy(&resamplerLayout, &input->ch_layout);
            resamplerRate = input->sample_rate;
            resamplerFormat = input->format;
        }
        if (!resampler)
            return;
        int inputSamples = input ? input->nb_samples : 0;
        int capacity = ff().swr_get_out_samples(resampler, inputSamples);
        if (capacity <= 0)
            return;
        size_t start = out.size();
        out.resize(start + size_t(capacity) * kOutputChannels);
        uint8_t *target = reinterpret_cast<uint8_t *>(out.data() + start);
        const uint8_t **samples = input ? const_cast<const uint8_t **>(input->extended_data) : nullptr;
        int got = ff().swr_convert(resampler, &target, capacity, samples, inputSamples);
        out.resize(start + size_t(std::max(got, 0)) * kOutputChannels);
        if (input && discardBefore >= 0)
            trimBeforeSeekPoint(input, out, start);
    }

    // After a seek the demuxer lands on a packet at or before the asked
    // time; drops the samples before it so the position is exact.
    void trimBeforeSeekPoint(const AVFrame *input, std::vector<int16_t> &out, size_t start)
    {
        int64_t pts = input->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
            discardBefore = -1;
            return;
        }
        double frameStart = double(pts) * av_q2d(format->streams[audioIndex]->time_base);
        size_t produced = (out.size() - start) / kOutputChannels;
        double skip = (discardBefore - frameStart) * kOutputSampleRate;
        if (skip <= 0) {
            discardBefore = -1;
            return;
        }
        size_t drop = std::min(produced, size_t(std::llround(skip)));
        out.erase(out.begin() + std::ptrdiff_t(start), out.begin() + std::ptrdiff_t(start + drop * kOutputChannels));
        if (drop < produced)
            discardBefore = -1;
    }

    // Takes every frame the codec has ready. Answers whether any decoded.
    bool receive(AVCodecContext *codec, std::vector<int16_t> &out, double *videoTime)
    {
        bool any = false;
        for (;;) {
            int result = ff().avcodec_receive_frame(codec, frame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                break;
            if (result < 0)
                continue; // a damaged frame: the decoder drops it and goes on
            any = true;
            if (codec == audio) {
                ++decodedFrames;
                resample(frame, out);
            } else {
                if (!leadingIsAudio())
                    ++decodedFrames;
                int64_t pts = frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE)
                    *videoTime = double(pts) * av_q2d(format->streams[videoIndex]->time_base);
            }
            ff().av_frame_unref(frame);
        }
        return any;
    }
};

MediaDecoder::MediaDecoder() : impl_(std::make_unique<Impl>()) {}
MediaDecoder::~MediaDecoder() = default;

std::unique_ptr<MediaDecoder> MediaDecoder::open(const std::string &location, Error *error)
{
    return openFor(location, false, error);
}

std::unique_ptr<MediaDecoder> MediaDecoder::openForFirstPicture(const std::string &location, Error *error)
{
    return openFor(location, true, error);
}

std::unique_ptr<MediaDecoder> MediaDecoder::openFor(const std::string &location, bool firstPicture, Error *error)
{
    auto fail = [&](int code, std::string text) -> std::unique_ptr<MediaDecoder> {
        if (error)
            *error = makeError(kMediaErrorDomain, code, std::move(text));
        return nullptr;
    };
    std::string unavailable;
    if (!FFmpegLibraries::get(&unavailable))
        return fail(MediaErrorCannotOpen, "Cannot open the media: " + unavailable);
    std::unique_ptr<MediaDecoder> decoder(new MediaDecoder());
    Impl &d = *decoder->impl_;
    d.format = ff().avformat_alloc_context();
    if (!d.format)
        return fail(MediaErrorCannotOpen, "Out of memory");

    std::string input;
    AVDictionary *options = nullptr;
    if (startsWith(location, "assets-library://")) {
        ALAssetRepresentationPtr representation = representationForAssetURL(location);
        if (!representation)
            return fail(MediaErrorCannotOpen, "No photo-library asset has this address");
        d.asset = std::make_unique<AssetInput>();
        d.asset->representation = representation;
        constexpr int kBufferSize = 64 * 1024;
        auto *buffer = static_cast<unsigned char *>(ff().av_malloc(kBufferSize));
        d.io = ff().avio_alloc_context(buffer, kBufferSize, 0, d.asset.get(), &AssetInput::read, nullptr,
                                       &AssetInput::seek);
        if (!d.io) {
            ff().av_free(buffer);
            return fail(MediaErrorCannotOpen, "Out of memory");
        }
        d.format->pb = d.io;
        d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else if (startsWith(location, "http://") || startsWith(location, "https://")) {
        AVDictionary *protocolOptions = nullptr;
        ff().av_dict_set(&protocolOptions, "protocol_whitelist", "http,https,tcp,tls", 0);
        ff().av_dict_set(&protocolOptions, "reconnect", "0", 0);
        d.network = std::make_unique<NetworkInput>();
        int opened = ff().avio_open2(&d.network->inner, location.c_str(), AVIO_FLAG_READ, nullptr, &protocolOptions);
        ff().av_dict_free(&protocolOptions);
        if (opened < 0)
            return fail(MediaErrorCannotOpen, "Cannot open the media: " + avErrorText(opened));
        d.network->size = ff().avio_size(d.network->inner);
        constexpr int kBufferSize = 64 * 1024;
        auto *buffer = static_cast<unsigned char *>(ff().av_malloc(kBufferSize));
        d.io = ff().avio_alloc_context(buffer, kBufferSize, 0, d.network.get(), &NetworkInput::read, nullptr,
                                  &NetworkInput::seek);
        if (!d.io) {
            ff().av_free(buffer);
            return fail(MediaErrorCannotOpen, "Out of memory");
        }
        d.io->seekable = d.network->inner->seekable;
        d.format->pb = d.io;
        d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else {
        std::string path = location;
        if (startsWith(location, "file:")) {
            auto fromURL = url::pathFromFileURL(location);
            if (!fromURL)
                return fail(MediaErrorCannotOpen, "Not a file address: " + location);
            path = *fromURL;
        }
        Error refused;
        d.file = fs::UserFile::open(path, &refused);
        if (!d.file)
            return fail(MediaErrorCannotOpen, "Cannot open the media: " + refused.localizedDescription);
        // "file:" keeps a name with a colon from reading as a protocol.
        input = "file:" + d.file->descriptorPath();
        ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    }
    // Every opened entry is held by d.format from here: avformat_open_input
    // frees the context itself when it fails.
    int result = ff().avformat_open_input(&d.format, input.empty() ? nullptr : input.c_str(), nullptr, &options);
    ff().av_dict_free(&options);
    if (result < 0)
        return fail(MediaErrorCannotOpen, "Cannot open the media: " + avErrorText(result));
    result = ff().avformat_find_stream_info(d.format, nullptr);
    if (result < 0)
        return fail(MediaErrorCannotOpen, "Cannot read the media: " + avErrorText(result));

    MediaInfo &info = decoder->info_;
    d.audioIndex = firstPicture ? -1 : ff().av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < d.format->nb_streams; ++i) {
        AVStream *stream = d.format->streams[i];
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (info.artwork.empty() && stream->attached_pic.size > 0)
                info.artwork.assign(reinterpret_cast<const char *>(stream->attached_pic.data), size_t(stream->attached_pic.size));
            stream->discard = AVDISCARD_ALL;
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && d.videoIndex < 0) {
            d.videoIndex = int(i);
        } else if (int(i) != d.audioIndex) {
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (d.audioIndex >= 0) {
        d.audio = d.openCodec(d.audioIndex);
        if (!d.audio) {
            d.format->streams[d.audioIndex]->discard = AVDISCARD_ALL;
            d.audioIndex = -1;
        }
    }
    if (firstPicture) {
        if (d.videoIndex < 0)
            return fail(MediaErrorNoStreams, "The media holds no video");
        const AVCodecParameters *video = d.format->streams[d.videoIndex]->codecpar;
        if (uint64_t(std::max(video->width, 0)) * uint64_t(std::max(video->height, 0)) > UIImage::maxImagePixels())
            return fail(MediaErrorCannotOpen, "The video's pictures are larger than " + std::to_string(UIImage::maxImagePixels()) +
                                                  " pixels");
    }
    if (d.videoIndex >= 0) {
        d.video = d.openCodec(d.videoIndex, firstPicture);
        if (!d.video) {
            d.format->streams[d.videoIndex]->discard = AVDISCARD_ALL;
            d.videoIndex = -1;
        }
    }
    info.hasAudio = d.audioIndex >= 0;
    info.hasVideo = d.videoIndex >= 0;
    if (!info.hasAudio && !info.hasVideo)
        return fail(MediaErrorNoStreams, "The media holds no audio or video it can play");

    if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0) {
        info.duration = double(d.format->duration) / AV_TIME_BASE;
    } else {
        AVStream *stream = d.format->streams[info.hasAudio ? d.audioIndex : d.videoIndex];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            info.duration = double(stream->duration) * av_q2d(stream->time_base);
    }
    info.title = metadataValue(d.format->metadata, "title");
    info.artist = metadataValue(d.format->metadata, "artist");
    if (info.hasAudio) {
        AVDictionary *streamTags = d.format->streams[d.audioIndex]->metadata;
        if (info.title.empty())
            info.title = metadataValue(streamTags, "title");
        if (info.artist.empty())
            info.artist = metadataValue(streamTags, "artist");
    }
    d.packet = ff().av_packet_alloc();
    d.frame = ff().av_frame_alloc();
    if (!d.packet || !d.frame)
        return fail(MediaErrorCannotOpen, "Out of memory");
    return decoder;
}

MediaDecoder::Step MediaDecoder::next(std::vector<int16_t> &out)
{
    Impl &d = *impl_;
    auto failed = [&](std::string text) {
        failure_ = makeError(kMediaErrorDomain, MediaErrorDecode, std::move(text));
        return Step::Failed;
    };
    if (d.draining) {
        // Flush the decoders once each, then the resampler.
        if (d.audio && !d.audioFlushed) {
            d.audioFlushed = true;
            ff().avcodec_send_packet(d.audio, nullptr);
            size_t before = out.size();
            d.receive(d.audio, out, &frameTime_);
            d.resample(nullptr, out);
            if (out.size() > before)
                return Step::Audio;
        }
        if (d.video && !d.videoFlushed) {
            d.videoFlushed = true;
            ff().avcodec_send_packet(d.video, nullptr);
            if (d.receive(d.video, out, &frameTime_) && !d.leadingIsAudio())
                return Step::Video;
        }
        if (d.decodedFrames == 0)
            return failed("The media's data cannot be decoded");
        return Step::End;
    }

    int result = ff().av_read_frame(d.format, d.packet);
    // A file cut short ends like one that is whole: what it holds plays. A
    // read error is no end, even where the demuxer reports it as one (a
    // stream that stopped before its size, a failing disk).
    const bool readError = result < 0 && d.format->pb && d.format->pb->error < 0;
    if (!readError && (result == AVERROR_EOF || (result < 0 && d.format->pb && ff().avio_feof(d.format->pb)))) {
        d.draining = true;
        return Step::Skip;
    }
    if (result < 0) {
        if (!readError && result == AVERROR_INVALIDDATA && ++d.consecutiveReadErrors < kMaxConsecutiveReadErrors)
            return Step::Skip;
        return failed("The media cannot be read: " + avErrorText(readError ? d.format->pb->error : result));
    }
    d.consecutiveReadErrors = 0;

    Step step = Step::Skip;
    AVCodecContext *codec = d.packet->stream_index == d.audioIndex ? d.audio
                            : d.packet->stream_index == d.videoIndex ? d.video
                                                                     : nullptr;
    if (codec) {
        // A packet the decoder rejects is damaged data: it is dropped, and
        // whatever frames the decoder still holds are taken all the same.
        ff().avcodec_send_packet(codec, d.packet);
        size_t before = out.size();
        bool any = d.receive(codec, out, &frameTime_);
        if (codec == d.audio && out.size() > before)
            step = Step::Audio;
        else if (codec == d.video && any)
            step = Step::Video;
    }
    ff().av_packet_unref(d.packet);
    return step;
}

bool MediaDecoder::seek(double seconds)
{
    Impl &d = *impl_;
    seconds = std::max(seconds, 0.0);
    int64_t target = int64_t(seconds * AV_TIME_BASE);
    if (ff().avformat_seek_file(d.format, -1, INT64_MIN, target, target, 0) < 0 &&
        ff().avformat_seek_file(d.format, -1, INT64_MIN, target, INT64_MAX, 0) < 0)
        return false;
    if (d.audio)
        ff().avcodec_flush_buffers(d.audio);
    if (d.video)
        ff().avcodec_flush_buffers(d.video);
    ff().swr_free(&d.resampler);
    d.draining = d.audioFlushed = d.videoFlushed = false;
    d.discardBefore = d.audio ? seconds : -1;
    frameTime_ = seconds;
    return true;
}

namespace {

// Converts a decoded picture to RGB in square pixels: a stream whose pixels
// are wider or narrower than they are high is stretched to its shown width.
bool pictureFromFrame(const AVFrame *frame, VideoPicture &picture)
{
    if (frame->width <= 0 || frame->height <= 0)
        return false;
    int64_t width = frame->width;
    const AVRational aspect = frame->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den)
        width = std::max<int64_t>(1, ff().av_rescale(frame->width, aspect.num, aspect.den));
    if (uint64_t(width) * uint64_t(frame->height) > UIImage::maxImagePixels())
        return false;
    SwsContext *scaler = ff().sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), int(width),
                                        frame->height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler)
        return false;
    std::vector<uint8_t> rgb(size_t(width) * size_t(frame->height) * 3);
    uint8_t *planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(width) * 3, 0, 0, 0};
    const int rows = ff().sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    ff().sws_freeContext(scaler);
    if (rows != frame->height)
        return false;
    picture.width = int(width);
    picture.height = frame->height;
    picture.rgb = std::move(rgb);
    return true;
}

// The clockwise turn, in quarter turns as degrees, that the stream's display
// matrix asks for; 0 without one.
int displayTurn(const AVStream *stream)
{
    const uint8_t *matrix = ff().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // The matrix tells the counter-clockwise angle; a mirroring one is taken
    // for its turn alone.
    const double counterClockwise = ff().av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    if (!std::isfinite(counterClockwise))
        return 0;
    const long quarters = std::lround(-counterClockwise / 90);
    return int(((quarters % 4) + 4) % 4) * 90;
}

} // namespace

bool MediaDecoder::decodeFirstPicture(VideoPicture &picture)
{
    Impl &d = *impl_;
    auto failed = [&](std::string text) {
        failure_ = makeError(kMediaErrorDomain, MediaErrorDecode, std::move(text));
        return false;
    };
    if (!d.video)
        return failed("The media holds no video");
    // From the stream's first video packet on, packets go in until a picture
    // comes out. The first packet must make a key picture: one the demuxer
    // does not see as a key (damaged, or a stream cut mid-way) yields none
    // rather than a later picture.
    bool ended = false;
    int sent = 0;
    for (;;) {
        int result = ff().avcodec_receive_frame(d.video, d.frame);
        if (result == 0) {
            // Only the first picture out is taken, whole or not.
            const bool whole = d.frame->key_frame && !(d.frame->flags & AV_FRAME_FLAG_CORRUPT) &&
                               d.frame->decode_error_flags == 0;
            const bool converted = whole && pictureFromFrame(d.frame, picture);
            ff().av_frame_unref(d.frame);
            if (converted)
                picture.turn = displayTurn(d.format->streams[d.videoIndex]);
            return converted || failed("The video's first picture is damaged");
        }
        if (result != AVERROR(EAGAIN) || ended)
            return failed("No picture of the video decodes");
        if (sent >= kMaxPacketsBeforeFirstPicture)
            return failed("No picture came out of the video's first packets");
        result = ff().av_read_frame(d.format, d.packet);
        if (result == AVERROR_INVALIDDATA && ++d.consecutiveReadErrors < kMaxConsecutiveReadErrors)
            continue;
        if (result < 0) {
            // The end, a file cut short or unreadable data: what the decoder
            // holds comes out, nothing more goes in.
            ended = true;
            ff().avcodec_send_packet(d.video, nullptr);
            continue;
        }
        d.consecutiveReadErrors = 0;
        if (d.packet->stream_index != d.videoIndex) {
            ff().av_packet_unref(d.packet);
            continue;
        }
        if (sent == 0 && !(d.packet->flags & AV_PKT_FLAG_KEY)) {
            ff().av_packet_unref(d.packet);
            return failed("The video does not start with a whole picture");
        }
        // A packet the demuxer could not read whole (the file ends inside
        // it) ends the input; a key packet cut short gives no picture.
        if (d.packet->flags & AV_PKT_FLAG_CORRUPT) {
            ff().av_packet_unref(d.packet);
            if (sent == 0)
                return failed("The video's first picture is cut short");
            ended = true;
            ff().avcodec_send_packet(d.video, nullptr);
            continue;
        }
        ++sent;
        result = ff().avcodec_send_packet(d.video, d.packet);
        ff().av_packet_unref(d.packet);
        if (result < 0 && sent == 1)
            return failed("The video's first picture is damaged");
        if (result < 0) {
            ended = true;
            ff().avcodec_send_packet(d.video, nullptr);
        }
    }
}

bool probeMedia(const std::string &location, MediaInfo *info, Error *error)
{
    auto decoder = MediaDecoder::open(location, error);
    if (!decoder)
        return false;
    *info = decoder->info();
    return true;
}

void openOnWorker(const std::string &location, OpenedMedia opened)
{
    dispatch::async(dispatch::global(dispatch::Priority::High), [location, opened = std::move(opened)] {
        auto decoder = std::make_shared<std::unique_ptr<MediaDecoder>>();
        auto failure = std::make_shared<Error>();
        auto open = [&](const std::string &at) { *decoder = MediaDecoder::open(at, failure.get()); };
        const bool file = !startsWith(location, "assets-library://") && !startsWith(location, "http://") &&
                          !startsWith(location, "https://");
        if (file)
            FileCoordinator().coordinateReadingItemAtURL(location, 0, open);
        else
            open(location);
        dispatch::async(dispatch::main(), [opened, decoder, failure] { opened(std::move(*decoder), *failure); });
    });
}

} // namespace platform::media
