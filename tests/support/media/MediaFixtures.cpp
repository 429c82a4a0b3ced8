/*
 * Builds audio and video files by running ffmpeg, measures them with ffprobe, ffmpeg or a direct
 * read of a WAV header, and damages existing files in place. The make functions put together
 * argument lists for makeWithFfmpeg, which runs the program and gives back the output path, or an
 * empty text after a failure. No state is kept between calls: the path alone links making,
 * damaging and measuring a file.
 */
#include "tests/support/media/MediaFixtures.h"

#include "tests/support/common/Programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace mediatest {

// The output path goes last because ffmpeg applies options to the file named after them. EXPECT is
// used since ASSERT needs a void function, and this one must still return its empty text.
std::string makeWithFfmpeg(const std::string &out, const std::vector<std::string> &args)
{
    // -nostdin keeps ffmpeg from reading the test's terminal, and -y overwrites a file already at
    // out instead of asking.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(out);
    auto result = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode == 0 ? out : std::string();
}

std::string makeTone(const std::string &out, double seconds, const std::string &title, const std::string &artist)
{
    // The sine source is mono; -ac 2 turns it into the stereo that the frame counts below assume.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + std::to_string(seconds),
                                     "-ac", "2", "-ar", "44100"};
    if (!title.empty())
        args.insert(args.end(), {"-metadata", "title=" + title});
    if (!artist.empty())
        args.insert(args.end(), {"-metadata", "artist=" + artist});
    return makeWithFfmpeg(out, args);
}

std::string makeMovie(const std::string &out, double seconds, bool withAudio)
{
    std::string d = std::to_string(seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=duration=" + d + ":size=64x48:rate=10"};
    // The sound is a second input, so it must come before the output's codec options. Both sources
    // get the same length: 2 seconds give 20 pictures.
    if (withAudio)
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=duration=" + d, "-c:a", "aac"});
    args.insert(args.end(), {"-c:v", "mpeg4"});
    return makeWithFfmpeg(out, args);
}

std::string makeLargeMovie(const std::string &out)
{
    // allf=t changes the noise from frame to frame, so predicting one picture from the last saves
    // little, and -q:v 2 keeps the encoder from shrinking the file by dropping detail.
    return makeWithFfmpeg(out, {"-f", "lavfi", "-i", "testsrc=duration=10:size=320x240:rate=10,noise=alls=60:allf=t",
                                "-f", "lavfi", "-i", "sine=duration=10", "-c:a", "aac", "-c:v", "mpeg4", "-q:v", "2",
                                "-movflags", "+faststart"});
}

std::string makeColourMovie(const std::string &out, const std::string &first, const std::string &later, int width,
                            int height, const std::string &encoder, const std::string &filters)
{
    const std::string size = ":s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=10";
    // With filters "setsar=2" the graph becomes "[0][1]concat=n=2:v=1:a=0,setsar=2".
    std::string graph = "[0][1]concat=n=2:v=1:a=0";
    if (!filters.empty())
        graph += "," + filters;
    // At 10 frames a second, 0.1 s is a single picture and 1 s is ten, so the movie has 11 frames.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=" + first + size + ":d=0.1",
                                     "-f", "lavfi", "-i", "color=c=" + later + size + ":d=1",
                                     "-filter_complex", graph, "-c:v", encoder, "-g", "5", "-movflags", "+faststart"};
    // The MJPEG encoder works with full-range colour, which ffmpeg names yuvj420p.
    if (encoder == "mjpeg")
        args.insert(args.end(), {"-pix_fmt", "yuvj420p"});
    else
        args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    return makeWithFfmpeg(out, args);
}

std::pair<int64_t, int64_t> firstVideoPacket(const std::string &path)
{
    auto result = testsupport::runProgramCollecting({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                     "-read_intervals", "%+#1", "-show_entries", "packet=pos,size",
                                                     "-of", "default=nw=1", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    long long pos = -1, size = 0;
    // Reads the lines by their names, so their order does not matter, and keeps the first value of
    // each: "size=812" and "pos=48" give {48, 812}.
    for (size_t at = 0; at < result.out.size();) {
        size_t end = result.out.find('\n', at);
        const std::string line = result.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind("pos=", 0) == 0 && pos < 0)
            pos = std::atoll(line.c_str() + 4);
        else if (line.rfind("size=", 0) == 0 && size == 0)
            size = std::atoll(line.c_str() + 5);
        // The last line may lack a newline; without this stop, end + 1 would wrap round to 0 and
        // the loop would start again.
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {pos, size};
}

std::string makeMp3WithCover(const std::string &out, double seconds)
{
    // The picture is made first, as a file beside out that stays there. The colour source has no
    // end of its own, so -frames:v 1 stops it.
    std::string cover = out + ".cover.png";
    if (makeWithFfmpeg(cover, {"-f", "lavfi", "-i", "color=c=red:size=16x16", "-frames:v", "1"}).empty())
        return {};
    // Both inputs are mapped, the PNG is copied without recoding, and attached_pic marks it as a
    // cover and not as a video track.
    return makeWithFfmpeg(out, {"-f", "lavfi", "-i", "sine=duration=" + std::to_string(seconds), "-i", cover, "-map",
                                "0", "-map", "1", "-c:v", "copy", "-id3v2_version", "3", "-disposition:v",
                                "attached_pic", "-metadata", "title=Covered"});
}

double ffprobeDuration(const std::string &path)
{
    // nw=1:nk=1 strips section and key names, leaving a bare number for strtod, which yields 0
    // when there is none.
    auto result = testsupport::runProgramCollecting(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return std::strtod(result.out.c_str(), nullptr);
}

int64_t ffmpegFrames(const std::string &path)
{
    std::string pcm = path + ".ref.pcm";
    auto result = testsupport::runProgramCollecting(
        {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-ac", "2", "-ar", "44100", "-f", "s16le", pcm});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The error code keeps a missing PCM file from throwing; its size counts only if ffmpeg
    // succeeded.
    std::error_code ec;
    auto size = std::filesystem::file_size(pcm, ec);
    std::filesystem::remove(pcm, ec);
    // A frame is two channels of two bytes: 176400 bytes are 44100 frames, one second.
    return result.exitCode == 0 ? int64_t(size / 4) : -1;
}

int64_t wavFrames(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    char header[44];
    if (!in.read(header, sizeof header) || std::string(header, 4) != "RIFF" || std::string(header + 36, 4) != "data")
        return -1;
    auto size = std::filesystem::file_size(path);
    // The size is little-endian. Without the uint8_t casts, a byte above 127 would be
    // sign-extended where char is signed and spoil the higher bits.
    uint32_t declared = uint32_t(uint8_t(header[40])) | uint32_t(uint8_t(header[41])) << 8 |
                        uint32_t(uint8_t(header[42])) << 16 | uint32_t(uint8_t(header[43])) << 24;
    EXPECT_EQ(uint64_t(declared), size - 44) << "the header's data size";
    return int64_t((size - 44) / 4);
}

void scramble(const std::string &path, int count)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    auto size = int64_t(std::filesystem::file_size(path));
    ASSERT_GT(size, 4096);
    // 73 is odd, so the 64 bytes all differ (11, 84, 157, ...), and each run does the same damage.
    std::string junk(64, '\0');
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 73 + 11) & 0xff);
    for (int k = 0; k < count; ++k) {
        // Blocks start in the middle half: 8192 bytes and count 4 give 2048, 3072, 4096 and 5120.
        // The last one ends well before the end, so the length stays the same.
        file.seekp(size / 4 + (size / 2) * k / std::max(count, 1));
        file.write(junk.data(), std::streamsize(junk.size()));
    }
}

void scrambleMediaData(const std::string &path)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto box = bytes.find("mdat");
    ASSERT_NE(box, std::string::npos);
    ASSERT_GE(box, 4u);
    // The box's big-endian size stands just before its name and counts both. With the name at 40
    // and a size of 1000, the box runs from 36 to 1036 and bytes 44 to 1035 are overwritten.
    size_t size = size_t(uint8_t(bytes[box - 4])) << 24 | size_t(uint8_t(bytes[box - 3])) << 16 |
                  size_t(uint8_t(bytes[box - 2])) << 8 | size_t(uint8_t(bytes[box - 1]));
    size_t end = std::min(bytes.size(), box - 4 + size);
    for (size_t k = box + 4; k < end; ++k)
        bytes[k] = char((k * 73 + 11) & 0xff);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// The length is rounded down: half of 1001 bytes is 500. A share above 1 would lengthen the file
// with zeros.
void truncateTo(const std::string &path, double share)
{
    auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, uintmax_t(double(size) * share));
}

} // namespace mediatest
