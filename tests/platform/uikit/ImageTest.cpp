#include "UIKitFixture.h"

#include "platform/uikit/CGImageSource.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TestImages.h"
#include "tests/support/common/UserFileCases.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;

class ImageTest : public UIKitTest {
protected:
    void SetUp() override
    {
        UIKitTest::SetUp();
        dir = fs::temp_directory_path() / ("uikit-image-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        UIKitTest::TearDown();
    }

    // A JPEG of w x h pixels whose left half is red and right half blue,
    // tagged with an EXIF orientation (1..8).
    std::string writeTaggedJpeg(int w, int h, int exif)
    {
        auto img = testsupport::taggedTestImage(testsupport::redBlueTestImage(w, h), VIPS_META_ORIENTATION, exif);
        auto path = (dir / ("tagged" + std::to_string(exif) + ".jpg")).string();
        return testsupport::writeTestFile(path, testsupport::encodedTestImage(img, ".jpg[Q=95]"));
    }

    static bool isRed(const std::vector<int> &p) { return p.size() >= 3 && p[0] > 200 && p[2] < 60; }
    static bool isBlue(const std::vector<int> &p) { return p.size() >= 3 && p[2] > 200 && p[0] < 60; }

    fs::path dir;
};

TEST_F(ImageTest, EncodesAndDecodesJpegAndPng)
{
    auto image = UIImage::imageWithPixelSize(40, 30, 10, 200, 30);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (CGSize{40, 30}));
    auto png = UIImagePNGRepresentation(image);
    auto jpeg = UIImageJPEGRepresentation(image, 0.8);
    ASSERT_GT(png.size(), 8u);
    ASSERT_GT(jpeg.size(), 3u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    auto back = UIImage::imageWithData(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelAt(5, 5), (std::vector<int>{10, 200, 30, 255}));
    auto fromJpeg = UIImage::imageWithData(jpeg);
    ASSERT_TRUE(fromJpeg);
    EXPECT_EQ(fromJpeg->pixelWidth(), 40);
    EXPECT_NEAR(fromJpeg->pixelAt(5, 5)[1], 200, 6);
}

TEST_F(ImageTest, ExifOrientationIsReadAndUprightTurnsThePixels)
{
    // (EXIF value, orientation, is the upright image turned, where red ends up)
    struct Case {
        int exif;
        UIImageOrientation orientation;
        bool turned;
        const char *redAt; // "left", "right", "top", "bottom"
    };
    const Case cases[] = {
        {1, UIImageOrientation::Up, false, "left"},
        {3, UIImageOrientation::Down, false, "right"},
        {6, UIImageOrientation::Right, true, "top"},
        {8, UIImageOrientation::Left, true, "bottom"},
        {2, UIImageOrientation::UpMirrored, false, "right"},
    };
    for (const auto &c : cases) {
        auto path = writeTaggedJpeg(80, 40, c.exif);
        auto image = UIImage::imageWithContentsOfFile(path);
        ASSERT_TRUE(image) << c.exif;
        EXPECT_EQ(image->imageOrientation(), c.orientation) << c.exif;
        EXPECT_EQ(image->size(), c.turned ? (CGSize{40, 80}) : (CGSize{80, 40})) << c.exif;
        auto up = image->upright();
        ASSERT_TRUE(up);
        EXPECT_EQ(up->pixelWidth(), c.turned ? 40 : 80);
        std::string where = c.redAt;
        int w = up->pixelWidth(), h = up->pixelHeight();
        auto probe = where == "left" ? up->pixelAt(5, h / 2)
                   : where == "right" ? up->pixelAt(w - 5, h / 2)
                   : where == "top" ? up->pixelAt(w / 2, 5)
                                    : up->pixelAt(w / 2, h - 5);
        EXPECT_TRUE(isRed(probe)) << "exif " << c.exif;
    }
}

TEST_F(ImageTest, ScalingAndCroppingMakeExactSizes)
{
    auto image = UIImage::imageWithPixelSize(300, 200, 0, 0, 255);
    auto scaled = image->scaledToPixelSize(100, 75);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pixelWidth(), 100);
    EXPECT_EQ(scaled->pixelHeight(), 75);
    auto part = image->croppedToPixelRect(CGRectMake(250, 150, 100, 100));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->pixelWidth(), 50); // clipped to the bitmap
    EXPECT_EQ(part->pixelHeight(), 50);
    EXPECT_EQ(image->croppedToPixelRect(CGRectMake(400, 0, 10, 10)), nullptr);
    EXPECT_EQ(image->scaledToPixelSize(0, 10), nullptr);
}

TEST_F(ImageTest, ThumbnailsFromRGBPixelsKeepTheirPixelsAndNeverGrow)
{
    // 40 x 20: the left half red, the right half blue, rows of 3-byte pixels.
    std::vector<uint8_t> rgb(40 * 20 * 3);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t *p = &rgb[(y * 40 + x) * 3];
            p[0] = x < 20 ? 255 : 0;
            p[2] = x < 20 ? 0 : 255;
        }
    auto same = UIImage::thumbnailFromRGBPixels(rgb, 40, 20, 100, "frame");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->pixelWidth(), 40);
    EXPECT_EQ(same->pixelHeight(), 20);
    EXPECT_EQ(same->name(), "frame");
    EXPECT_EQ(same->pixelAt(5, 10), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(same->pixelAt(35, 10), (std::vector<int>{0, 0, 255, 255}));
    auto half = UIImage::thumbnailFromRGBPixels(rgb, 40, 20, 20, "frame");
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixelWidth(), 20);
    EXPECT_EQ(half->pixelHeight(), 10);
    EXPECT_TRUE(isRed(half->pixelAt(2, 5)));
    // A buffer that does not hold the size, no size, no room, or more pixels
    // than the bound.
    EXPECT_EQ(UIImage::thumbnailFromRGBPixels(rgb, 41, 20, 100, ""), nullptr);
    EXPECT_EQ(UIImage::thumbnailFromRGBPixels(rgb, 0, 20, 100, ""), nullptr);
    EXPECT_EQ(UIImage::thumbnailFromRGBPixels(rgb, 40, 20, 0, ""), nullptr);
    EXPECT_EQ(UIImage::thumbnailFromRGBPixels(rgb, 20000, 20000, 100, ""), nullptr);
}

// A PNG of 8-bit RGB pixels with the given compressed pixel data.
std::string pngBytes(uint32_t width, uint32_t height, const std::string &compressed)
{
    auto be32 = [](std::string &s, uint32_t v) {
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto chunk = [&](std::string &out, const char *type, const std::string &data) {
        be32(out, static_cast<uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", compressed);
    chunk(out, "IEND", "");
    return out;
}

// A PNG header that claims a huge bitmap, with a token of pixel data.
void writeHugePngHeader(const std::string &path, uint32_t width, uint32_t height)
{
    std::ofstream(path, std::ios::binary) << pngBytes(width, height, std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
}

// A whole PNG of width x height pixels of one colour, written without the
// image library.
std::string plainPng(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    std::string rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back('\0'); // no filter
        for (uint32_t x = 0; x < width; ++x)
            rows += {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
    }
    std::string compressed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf size = static_cast<uLongf>(compressed.size());
    if (compress(reinterpret_cast<Bytef *>(compressed.data()), &size, reinterpret_cast<const Bytef *>(rows.data()),
                 static_cast<uLong>(rows.size())) != Z_OK)
        return {};
    compressed.resize(size);
    return pngBytes(width, height, compressed);
}

TEST_F(ImageTest, RefusesBitmapsAboveThePixelBound)
{
    auto path = (dir / "huge.png").string();
    writeHugePngHeader(path, 20000, 20000); // 400 megapixels
    EXPECT_EQ(UIImage::imageWithContentsOfFile(path), nullptr);
    // Its rows are missing: no thumbnail either, though a PNG above the
    // bound is shrunk as it is read.
    EXPECT_EQ(UIImage::thumbnailFromFile(path, 480), nullptr);
    ImageFileInfo info;
    platform::OptError error;
    EXPECT_FALSE(readImageFileInfo(path, info, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(info.width, 20000);
    EXPECT_EQ(UIImage::imageWithPixelSize(20000, 20000, 0, 0, 0), nullptr);
}

// The pixel bound holds before anything is decoded: above it, only a
// loader that shrinks while it reads, row by row (a baseline JPEG, a WebP, a
// PNG without interlace, a TIFF in small strips or tiles), makes a
// thumbnail; a progressive JPEG, whose decoder would hold the whole image's
// coefficients, an interlaced PNG, a TIFF of one strip and a GIF give
// nothing. A small bound stands for the 100-megapixel one.
TEST_F(ImageTest, NoDecodedImageExceedsTheBoundAndOnlyRowByRowLoadersShrinkPastIt)
{
    const std::string baseline = (dir / "baseline.jpg").string();
    const std::string progressive = (dir / "progressive.jpg").string();
    const std::string png = (dir / "noise.png").string();
    ASSERT_EQ(testsupport::runProgramCollecting({"vips", "gaussnoise", baseline + "[Q=60]", "400", "300"}).exitCode, 0);
    ASSERT_EQ(testsupport::runProgramCollecting({"vips", "copy", baseline, progressive + "[Q=60,interlace]"}).exitCode,
              0);
    ASSERT_EQ(testsupport::runProgramCollecting({"vips", "copy", baseline, png}).exitCode, 0);
    const std::string interlacedPng = (dir / "interlaced.png").string(), webp = (dir / "noise.webp").string(),
                      strips = (dir / "strips.tif").string(),
                      oneStrip = (dir / "one-strip.tif").string(), gif = (dir / "noise.gif").string();
    for (const std::string &made :
         {interlacedPng + "[interlace]", webp, strips + "[tile-height=2]", oneStrip + "[tile-height=300]", gif})
        ASSERT_EQ(testsupport::runProgramCollecting({"vips", "copy", baseline, made}).exitCode, 0) << made;
    struct Restore {
        ~Restore() { UIImage::setMaxImagePixelsForTesting(0); }
    } restore;
    constexpr uint64_t kBound = 10000;
    UIImage::setMaxImagePixelsForTesting(kBound);
    EXPECT_EQ(UIImage::maxImagePixels(), kBound);
    const struct {
        std::string path;
        bool thumbnail;
    } cases[] = {{baseline, true},    {webp, true},           {png, true},       {strips, true},
                 {progressive, false}, {interlacedPng, false}, {oneStrip, false}, {gif, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(UIImage::imageWithContentsOfFile(c.path), nullptr);
        auto thumb = UIImage::thumbnailFromFile(c.path, 64);
        EXPECT_EQ(thumb != nullptr, c.thumbnail);
        if (thumb) {
            EXPECT_LE(uint64_t(thumb->pixelWidth()) * uint64_t(thumb->pixelHeight()), kBound);
            EXPECT_EQ(thumb->pixelWidth(), 64);
        }
        // A thumbnail that would itself pass the bound is refused too.
        EXPECT_EQ(UIImage::thumbnailFromFile(c.path, 300), nullptr);
    }
    EXPECT_EQ(UIImage::imageWithPixelSize(101, 100, 0, 0, 0), nullptr);

    // Under the usual bound every one decodes whole.
    UIImage::setMaxImagePixelsForTesting(0);
    EXPECT_EQ(UIImage::maxImagePixels(), kMaxImagePixels);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        auto whole = UIImage::imageWithContentsOfFile(c.path);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->pixelWidth(), 400);
        EXPECT_TRUE(UIImage::thumbnailFromFile(c.path, 64));
    }
}

// Images are shared: drawing into one makes a new image and leaves the
// drawn-on one as it was, also when it already has the pixel layout that
// drawing works in (8-bit sRGB with alpha, in memory).
TEST_F(ImageTest, DrawingLeavesTheOriginalImageAsItWas)
{
    auto black = UIImage::imageWithPixelSize(4, 4, 0, 0, 0);
    ASSERT_TRUE(black);
    auto filled = black->byFillingPixelRect({{0, 0}, {2, 2}}, 255, 0, 0, 255);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->pixelAt(0, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(filled->pixelAt(3, 3), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(black->pixelAt(0, 0), (std::vector<int>{0, 0, 0, 255}));
}

class ImageDeathTest : public ImageTest {};

// A machine whose image library cannot be loaded still runs the program:
// every decode fails as an undecodable image does, and the reason names the
// library. Runs in a fresh process of its own, since the library is loaded
// once per process.
TEST_F(ImageDeathTest, DecodesNothingWhenTheImageLibraryCannotBeLoaded)
{
    const std::string png = plainPng(4, 3, 10, 200, 30);
    ASSERT_FALSE(png.empty());
    const std::string path = (dir / "plain.png").string();
    std::ofstream(path, std::ios::binary) << png;
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto decodeWithoutTheLibrary = [&] {
        platform::VipsLibrary::useNameBeforeFirstUse("libvips-that-is-not-there.so.42");
        const std::vector<uint8_t> rgb(4 * 3 * 3, 100);
        ImageFileInfo info;
        platform::OptError error;
        const bool decoded[] = {
            UIImage::imageWithContentsOfFile(path) != nullptr,
            UIImage::imageWithData(bytes) != nullptr,
            UIImage::thumbnailFromFile(path, 2) != nullptr,
            UIImage::thumbnailFromRGBPixels(rgb, 4, 3, 2, "") != nullptr,
            UIImage::imageWithPixelSize(4, 3, 0, 0, 0) != nullptr,
            platform::CGImageSource::createWithData(png) != nullptr,
            readImageFileInfo(path, info, error) || !error,
        };
        bool anyDecoded = false;
        for (size_t i = 0; i < std::size(decoded); ++i) {
            if (decoded[i])
                std::fprintf(stderr, "call %zu made an image\n", i);
            anyDecoded = anyDecoded || decoded[i];
        }
        std::string reason;
        const bool unloaded = platform::VipsLibrary::get(&reason) == nullptr &&
                              reason.find("libvips-that-is-not-there.so.42") != std::string::npos;
        if (!unloaded)
            std::fprintf(stderr, "the library loaded, or the reason does not name it: \"%s\"\n", reason.c_str());
        std::fflush(stderr);
        std::_Exit(!anyDecoded && unloaded ? 0 : 1);
    };
    EXPECT_EXIT(decodeWithoutTheLibrary(), testing::ExitedWithCode(0), "");
    // Where the library loads, the same bytes are an image.
    auto image = UIImage::imageWithData(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelAt(3, 2), (std::vector<int>{10, 200, 30, 255}));
    EXPECT_TRUE(platform::CGImageSource::createWithData(png));
}

TEST_F(ImageTest, UnreadableFilesGiveNoImage)
{
    auto path = (dir / "not.jpg").string();
    std::ofstream(path) << "plain text, not an image";
    EXPECT_EQ(UIImage::imageWithContentsOfFile(path), nullptr);
    EXPECT_EQ(UIImage::imageWithContentsOfFile((dir / "missing.png").string()), nullptr);
    EXPECT_EQ(UIImage::imageWithData({1, 2, 3}), nullptr);
    EXPECT_EQ(UIImage::imageNamed("../../etc/passwd"), nullptr);
}

// Every reader of a picture file reads the file it opened and checked, as
// every reader of a user's file does: a pipe or a link to a device under a
// picture's name gives no picture at once (the call returns), another
// picture put in the name's place after the open is not the one read, and
// a name that ends in brackets names the file, not load options.
TEST_F(ImageTest, EachPictureReaderReadsTheFileItOpenedAndRefusesPipesAndDevicesAtOnce)
{
    using Size = std::optional<std::pair<int, int>>;
    const struct {
        const char *name;
        std::function<Size(const std::string &)> read;
    } readers[] = {
        {"whole picture",
         [](const std::string &path) -> Size {
             auto image = UIImage::imageWithContentsOfFile(path);
             return image ? Size({image->pixelWidth(), image->pixelHeight()}) : std::nullopt;
         }},
        {"thumbnail",
         [](const std::string &path) -> Size {
             auto image = UIImage::thumbnailFromFile(path, 64);
             return image ? Size({image->pixelWidth(), image->pixelHeight()}) : std::nullopt;
         }},
        {"facts",
         [](const std::string &path) -> Size {
             ImageFileInfo info;
             platform::OptError error;
             if (!readImageFileInfo(path, info, error)) {
                 EXPECT_TRUE(error);
                 return std::nullopt;
             }
             return Size({info.width, info.height});
         }},
    };
    auto pngOf = [](int w, int h) {
        auto bytes = UIImage::imageWithPixelSize(w, h, 10, 200, 30)->pngData();
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string picture = pngOf(3, 2), other = pngOf(5, 7);
    const Size pictureSize = std::make_pair(3, 2);
    for (const auto &reader : readers) {
        const struct {
            const char *what;
            std::function<std::string()> make; // the path the reader is given
            bool swap;                          // another picture replaces it once it is opened
            Size expected;
        } cases[] = {
            {"a picture", [&] { return testsupport::writeTestFile((dir / "a.png").string(), picture); }, false, pictureSize},
            {"a named pipe", [&] { const auto p = (dir / "pipe.png").string(); testsupport::makeNamedPipe(p); return p; }, false, std::nullopt},
            {"a link to a device", [&] { const auto p = (dir / "zero.png").string(); testsupport::makeLinkToDevice(p); return p; }, false, std::nullopt},
            {"a name ending in brackets beside a picture of the name before them",
             [&] {
                 testsupport::writeTestFile((dir / "shot.png").string(), other);
                 return testsupport::writeTestFile((dir / "shot.png[access=random]").string(), picture);
             },
             false, pictureSize},
            {"a picture replaced after the open",
             [&] { return testsupport::writeTestFile((dir / "swapped.png").string(), picture); }, true, pictureSize},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(reader.name) + ": " + c.what);
            fs::remove_all(dir);
            fs::create_directories(dir);
            const std::string path = c.make();
            const std::string replacement = testsupport::writeTestFile((dir / "other.png").string(), other);
            std::optional<testsupport::SwapAfterOpen> swap;
            if (c.swap) swap.emplace(path, replacement);
            EXPECT_EQ(reader.read(path), c.expected);
            if (swap) EXPECT_TRUE(swap->swapped());
        }
    }
}

// Bytes this process has read through read(2) and its kin so far.
uint64_t bytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

// The loader is picked from the file's first bytes: a picture under another
// format's name is read as what it is, and a 6 GB zero-filled ".jpg" (sparse)
// is no picture for any reader, answered without reading it on.
TEST_F(ImageTest, TheLoaderIsPickedFromTheFirstBytesAndAFileOfNoPictureIsNotReadOn)
{
    const auto png = UIImage::imageWithPixelSize(3, 2, 10, 200, 30)->pngData();
    const std::string misnamed =
        testsupport::writeTestFile((dir / "shot.jpg").string(), std::string(png.begin(), png.end()));
    const std::string zeros = (dir / "zeros.jpg").string();
    std::ofstream(zeros).close();
    fs::resize_file(zeros, 6ull << 30);

    auto thumbnail = UIImage::thumbnailFromFile(misnamed, 64);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixelWidth(), 3);
    auto whole = UIImage::imageWithContentsOfFile(misnamed);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixelHeight(), 2);

    const uint64_t before = bytesReadByProcess();
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(zeros));
    EXPECT_FALSE(UIImage::thumbnailFromFile(zeros, 64));
    ImageFileInfo info;
    platform::OptError error;
    EXPECT_FALSE(readImageFileInfo(zeros, info, error));
    EXPECT_TRUE(error);
    EXPECT_LT(bytesReadByProcess() - before, uint64_t(16) << 20);
}

TEST_F(ImageTest, AFileShorterThanAnySignatureIsNoPicture)
{
    // Shorter than the places the signatures are looked for at (a WebP's
    // is at 8): read as no picture, never past the bytes there are.
    for (const std::string bytes : {std::string("abc"), std::string("\xFF\xD8"), std::string("RIFF\0"), std::string("\0\0\0\0ft")}) {
        const std::string path = testsupport::writeTestFile((dir / "short.jpg").string(), bytes);
        EXPECT_FALSE(UIImage::imageWithContentsOfFile(path)) << bytes.size();
        EXPECT_FALSE(UIImage::thumbnailFromFile(path, 64)) << bytes.size();
    }
}

} // namespace
