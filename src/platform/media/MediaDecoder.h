// One opened media file or stream, decoded packet by packet: audio comes out
// resampled to 44.1 kHz interleaved stereo signed 16-bit samples, video
// frames are decoded and dropped (the stand-in has no screen).
//
// A location is a file path, a "file://" URL, an "http://" or "https://"
// URL, or an "assets-library://" URL of the photo library. Only the protocols
// that location needs are open to the demuxer: a file never pulls in a
// network or concatenation protocol, and a stream never reads a local file.
//
// Damaged data is skipped as players do: a packet that does not decode is
// dropped and decoding goes on. The decoder reports a failure only when
// nothing more can decode: a read error that is not the end, or the end of a
// stream of which not one frame decoded.
//
// Threads: one decoder is used by one thread at a time; open may block on the
// network and on the photo library's queue.
#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

inline constexpr const char *kMediaErrorDomain = "MediaErrorDomain";
enum MediaErrorCode : int {
    MediaErrorCannotOpen = 1,   // missing, unreadable or not a media file
    MediaErrorNoStreams = 2,    // opens, but holds neither audio nor video
    MediaErrorNoAudio = 3,      // asked for audio, the file has none
    MediaErrorDecode = 4,       // nothing more decodes
};

inline constexpr int kOutputSampleRate = 44100;
inline constexpr int kOutputChannels = 2;

// A decoded picture in 8-bit RGB: height rows of width * 3 bytes, in
// square pixels (a stream with another pixel aspect is resampled to it),
// as coded; turn tells how far to turn it clockwise for display (0, 90, 180
// or 270 degrees), as the stream's display matrix says (a camera held
// upright records its pictures on their side).
struct VideoPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    int turn = 0;
};

// Facts about a media file, read by the demuxer.
struct MediaInfo {
    double duration = 0; // seconds; 0 when the container does not tell
    bool hasAudio = false;
    bool hasVideo = false;
    std::string title;
    std::string artist;
    std::string artwork; // the attached picture's bytes (JPEG or PNG), or empty
};

class MediaDecoder {
public:
    // Opens and probes a location; answers nullptr with *error set when it
    // cannot be opened or holds neither audio nor video.
    static std::unique_ptr<MediaDecoder> open(const std::string &location, Error *error);
    // Opens a location for its first picture only: the audio is not
    // decoded, and a video stream larger than kMaxImagePixels is refused.
    static std::unique_ptr<MediaDecoder> openForFirstPicture(const std::string &location, Error *error);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder &) = delete;
    MediaDecoder &operator=(const MediaDecoder &) = delete;

    const MediaInfo &info() const { return info_; }

    enum class Step {
        Audio,  // samples were appended to the output
        Video,  // a video frame decoded (dropped); frameTime() tells when
        Skip,   // a packet of another stream, or damaged data that was skipped
        End,    // the end of the media
        Failed, // nothing more decodes; failure() tells why
    };
    // Reads and decodes the next packet. Audio samples (interleaved stereo)
    // are appended to out.
    Step next(std::vector<int16_t> &out);

    // Moves to a time in seconds (clamped at 0); the next audio delivered
    // starts there, to the sample. Answers false when the media cannot seek.
    bool seek(double seconds);

    // On a decoder from openForFirstPicture, before anything else: decodes
    // the video stream's first picture and nothing after it. Only a whole,
    // undamaged key picture counts: when the first one out of the decoder
    // is damaged, cut short or needs pictures before it, answers false with
    // failure() set, and nothing is retried further into the stream.
    bool decodeFirstPicture(VideoPicture &picture);

    // The presentation time of the last decoded video frame.
    double frameTime() const { return frameTime_; }
    const Error &failure() const { return failure_; }

private:
    struct Impl;
    MediaDecoder();
    static std::unique_ptr<MediaDecoder> openFor(const std::string &location, bool firstPicture, Error *error);
    std::unique_ptr<Impl> impl_;
    MediaInfo info_;
    double frameTime_ = 0;
    Error failure_;
};

// Opens a location only long enough to read its facts.
bool probeMedia(const std::string &location, MediaInfo *info, Error *error);

// How every player opens what it plays: on a worker of the global queue,
// and a file under the file coordinator's read claim on it, so a Save, an
// upload, an extraction or a move that writes the file is waited for there
// and never on the main thread. The decoder, or none and why, is handed to
// `opened` on the main queue. `opened` holds its player weakly: a player
// gone meanwhile (its screen left) takes nothing, and the decoder is closed.
using OpenedMedia = std::function<void(std::unique_ptr<MediaDecoder> decoder, const Error &failure)>;
void openOnWorker(const std::string &location, OpenedMedia opened);

} // namespace platform::media
