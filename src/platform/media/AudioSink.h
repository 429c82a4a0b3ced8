// Where decoded audio goes: 44.1 kHz interleaved stereo signed 16-bit
// samples. The stand-in has no sound device; the default sink drops the
// samples, and a WAV sink writes them to a file (tests and media-tool).
//
// Threads: a sink is written by one player's worker thread; the factory may
// be replaced from any thread and is read when a player starts decoding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace platform::media {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void write(const int16_t *samples, size_t frames) = 0;
};

class NullAudioSink : public AudioSink {
public:
    void write(const int16_t *, size_t) override {}
};

// A canonical 44-byte-header PCM WAV file; the header's sizes are written
// when the sink is destroyed.
class WavAudioSink : public AudioSink {
public:
    explicit WavAudioSink(const std::string &path);
    ~WavAudioSink() override;
    bool isOpen() const { return file_ != nullptr; }
    void write(const int16_t *samples, size_t frames) override;

private:
    void writeHeader(uint32_t dataBytes);
    std::FILE *file_ = nullptr;
    uint64_t dataBytes_ = 0;
};

using AudioSinkFactory = std::function<std::unique_ptr<AudioSink>()>;

class AudioOutput {
public:
    // A new sink for a player that starts; the null sink unless a factory
    // was set.
    static std::unique_ptr<AudioSink> makeSink();
    // Replaces the factory; an empty function puts the null sink back.
    static void setSinkFactory(AudioSinkFactory factory);
};

} // namespace platform::media
