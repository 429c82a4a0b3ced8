/*
 * Writes sample frames out as a WAV file and hands players their sinks. A WAV sink starts with a
 * header of zero size, counts the bytes it appends, then rewrites the header with the real sizes
 * when destroyed. The sink factory is one shared function, read and replaced under one mutex.
 */
#include "platform/media/AudioSink.h"

#include "platform/media/MediaDecoder.h"

#include <mutex>

namespace platform::media {

namespace {

std::mutex &factoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

AudioSinkFactory &factory()
{
    static AudioSinkFactory instance;
    return instance;
}

void putLittleEndian(unsigned char *out, uint32_t value, int bytes)
{
    // Lowest byte first: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

WavAudioSink::WavAudioSink(const std::string &path)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (file_)
        writeHeader(0);
}

WavAudioSink::~WavAudioSink()
{
    if (!file_)
        return;
    std::fseek(file_, 0, SEEK_SET);
    // The header stores 36 + dataBytes in 32 bits; the clamp keeps that sum from wrapping to a
    // small number on very long recordings.
    writeHeader(uint32_t(std::min<uint64_t>(dataBytes_, UINT32_MAX - 36)));
    std::fclose(file_);
}

void WavAudioSink::writeHeader(uint32_t dataBytes)
{
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putLittleEndian(header + 4, 36 + dataBytes, 4);
    putLittleEndian(header + 16, 16, 4);                                     // format chunk size
    putLittleEndian(header + 20, 1, 2);                                      // PCM
    putLittleEndian(header + 22, kOutputChannels, 2);
    putLittleEndian(header + 24, kOutputSampleRate, 4);
    putLittleEndian(header + 28, kOutputSampleRate * kOutputChannels * 2, 4); // bytes per second
    putLittleEndian(header + 32, kOutputChannels * 2, 2);                     // block align
    putLittleEndian(header + 34, 16, 2);                                     // bits per sample
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    putLittleEndian(header + 40, dataBytes, 4);
    std::fwrite(header, 1, sizeof header, file_);
}

void WavAudioSink::write(const int16_t *samples, size_t frames)
{
    if (!file_ || frames == 0)
        return;
    // The file is little-endian, as is every machine this runs on.
    std::fwrite(samples, sizeof(int16_t) * kOutputChannels, frames, file_);
    dataBytes_ += frames * sizeof(int16_t) * kOutputChannels;
}

std::unique_ptr<AudioSink> AudioOutput::makeSink()
{
    std::lock_guard lock(factoryMutex());
    // The factory runs with the mutex held, so it must not call makeSink or setSinkFactory itself.
    // A factory that returns null falls through to the null sink.
    if (factory())
        if (auto sink = factory()())
            return sink;
    return std::make_unique<NullAudioSink>();
}

void AudioOutput::setSinkFactory(AudioSinkFactory newFactory)
{
    std::lock_guard lock(factoryMutex());
    factory() = std::move(newFactory);
}

} // namespace platform::media
