/*
 * Writes noise JPEGs by running vips and makes damaged ones from them: makeBrokenJpeg has makeJpeg
 * write a real picture at the path, reads it back and overwrites the same file.
 */
#include "tests/support/common/ImageFixtures.h"

#include "tests/support/common/Programs.h"

#include <fstream>
#include <iterator>
#include <random>

namespace testsupport {

bool makeJpeg(const std::string &path, int width, int height)
{
    return runProgramCollecting({"vips", "gaussnoise", path + "[Q=85]", std::to_string(width), std::to_string(height)})
               .exitCode == 0;
}

bool makeBrokenJpeg(const std::string &path, BrokenImage kind)
{
    if (kind == BrokenImage::Empty)
        return static_cast<bool>(std::ofstream(path, std::ios::binary | std::ios::trunc));
    if (!makeJpeg(path, 64, 48))
        return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // From 16 bytes up, a third is at least 5, so a cut file is never empty.
    if (bytes.size() < 16)
        return false;
    if (kind == BrokenImage::Cut) {
        bytes.resize(bytes.size() / 3);
    } else {
        // The fixed seed repeats the same noise on every run; bytes 0 to 3 stay, so the file still
        // starts like a JPEG.
        std::mt19937 random(7);
        for (size_t i = 4; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(random());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace testsupport
