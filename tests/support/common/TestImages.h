// Images for tests, made with the same libvips the image code loads: plain
// and two-coloured bitmaps, tagged with metadata, encoded in any format the
// library writes. Header only: a test executable that includes it needs the
// image library's headers (dep::vips), not its link.
//
// Every function starts the library; a test fails at once when it cannot be
// loaded. Threads: any.
#pragma once

#include "platform/uikit/VipsLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

inline const platform::VipsLibrary &testVips()
{
    std::string reason;
    const platform::VipsLibrary *vips = platform::VipsLibrary::get(&reason);
    if (!vips)
        throw std::runtime_error("The image library is not loaded: " + reason);
    return *vips;
}

// Throws with the library's message when a step of making an image failed.
inline void checkVips(bool ok, const char *step)
{
    if (!ok) {
        std::string message = std::string(step) + " failed";
        testVips().vips_error_clear();
        throw std::runtime_error(message);
    }
}

// A w x h image of the given format and interpretation, every pixel the
// given band values.
inline platform::VipsImageRef plainTestImage(int w, int h, std::vector<double> pixel,
                                             VipsBandFormat format = VIPS_FORMAT_UCHAR,
                                             VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB)
{
    const platform::VipsLibrary &v = testVips();
    platform::VipsImageRef black, cast, filled, image;
    checkVips(v.vips_black(black.out(), w, h, nullptr) == 0, "black");
    checkVips(v.vips_cast(black.get(), cast.out(), format, nullptr) == 0, "cast");
    filled = platform::VipsImageRef(v.vips_image_new_from_image(cast.get(), pixel.data(), int(pixel.size())));
    checkVips(bool(filled), "new_from_image");
    checkVips(v.vips_copy(filled.get(), image.out(), "interpretation", interpretation, nullptr) == 0, "copy");
    return image;
}

// A w x h 8-bit sRGB image whose left half is red and right half blue.
inline platform::VipsImageRef redBlueTestImage(int w, int h)
{
    const platform::VipsLibrary &v = testVips();
    platform::VipsImageRef image(v.vips_image_copy_memory(plainTestImage(w, h, {0, 0, 255}).get()));
    checkVips(bool(image), "copy_memory");
    double red[] = {255, 0, 0};
    checkVips(v.vips_draw_rect(image.get(), red, 3, 0, 0, w / 2, h, "fill", TRUE, nullptr) == 0, "draw_rect");
    return image;
}

// A copy of the image carrying an integer metadata field (the EXIF
// orientation, "page-height", ...).
inline platform::VipsImageRef taggedTestImage(const platform::VipsImageRef &image, const char *field, int value)
{
    platform::VipsImageRef tagged;
    checkVips(testVips().vips_copy(image.get(), tagged.out(), nullptr) == 0, "copy");
    testVips().vips_image_set_int(tagged.get(), field, value);
    return tagged;
}

// The image encoded by the suffix's writer (".jpg[Q=95]", ".png", ".tif").
inline std::string encodedTestImage(const platform::VipsImageRef &image, const char *suffix)
{
    void *buffer = nullptr;
    size_t size = 0;
    checkVips(testVips().vips_image_write_to_buffer(image.get(), suffix, &buffer, &size, nullptr) == 0, suffix);
    std::string bytes(static_cast<const char *>(buffer), size);
    testVips().g_free(buffer);
    return bytes;
}

// Writes the bytes to the path and answers the path.
inline std::string writeTestFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace testsupport
