// Media files for the player tests, made by the real ffmpeg in a test's
// folder, and what ffprobe and ffmpeg read from them: the reference the
// players are measured against.
//
// Threads: the test's thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mediatest {

// Runs "ffmpeg -v error -y ARGS... OUT" and answers OUT; fails the test
// (and answers an empty text) when ffmpeg fails.
std::string makeWithFfmpeg(const std::string &out, const std::vector<std::string> &args);

// A sine tone of the given length: MP3 (with title and artist tags), AAC in
// M4A, Vorbis in Ogg, FLAC or WAV by the extension of out.
std::string makeTone(const std::string &out, double seconds, const std::string &title = "",
                     const std::string &artist = "");
// A small movie (MPEG-4 video, 10 frames a second), with an AAC sound track
// unless silent.
std::string makeMovie(const std::string &out, double seconds, bool withAudio = true);
// A movie of some 5 MB (10 s of noise, which does not compress, with a
// sound track), its index at the front so that it plays from its first
// bytes: a stream of it outlasts the first chunk a server sends.
std::string makeLargeMovie(const std::string &out);
// A silent movie of width x height at 10 frames a second whose first frame
// is one colour and every later frame another (colour names as ffmpeg's),
// coded by the encoder (e.g. "libx264", with B-frames; "mpeg4"; "mjpeg"),
// a key frame every 5 frames, the index at the front (so a cut file still
// opens). filters, when set, run over the joined frames (e.g. "setsar=2").
std::string makeColourMovie(const std::string &out, const std::string &first, const std::string &later, int width,
                            int height, const std::string &encoder, const std::string &filters = "");
// The byte offset and size of the video's first packet, as ffprobe reads
// them ({-1, 0} when it cannot).
std::pair<int64_t, int64_t> firstVideoPacket(const std::string &path);
// An MP3 carrying a small PNG as its cover picture.
std::string makeMp3WithCover(const std::string &out, double seconds);

// The container's duration as ffprobe reads it, in seconds.
double ffprobeDuration(const std::string &path);
// The number of stereo frames of "ffmpeg -i PATH -ac 2 -ar 44100 -f s16le".
int64_t ffmpegFrames(const std::string &path);

// The number of stereo frames a 44-byte-header WAV file holds (-1 when the
// file is not one).
int64_t wavFrames(const std::string &path);

// Overwrites count blocks of 64 bytes spread over the middle of the file
// with fixed junk, as damage in transit does.
void scramble(const std::string &path, int count);
// Overwrites all the coded data of an MP4/M4A file (the "mdat" box) with
// junk, keeping its headers: the file opens, and nothing in it decodes.
void scrambleMediaData(const std::string &path);
// Cuts the file to the given share of its length.
void truncateTo(const std::string &path, double share);

// One MP3 frame at 44.1 kHz, in samples: the tolerance of sample counts.
inline constexpr int64_t kFrameTolerance = 1152;

} // namespace mediatest
